// api_ops_session: the operations that manage the debugger's session with the emulator:
// version, initialise and terminate, command mode, the flag word, the terminal hand-overs.
#include "api/api.h"
#include "api/api_internal.h"

int16_t api_get_version(uint8_t* buffer) {
    return api_call_bx(0x00, api_buffer_out(buffer, API_VERSION_BLOCK));
}

int16_t api_initialize() { return api_call_plain(0x01); }
int16_t api_terminate() { return api_call_plain(0x02); }
int16_t api_enter_command_mode() { return api_call_plain(0x05); }
int16_t api_leave_command_mode() { return api_call_plain(0x0A); }
int16_t api_hard_reset() { return api_call_plain(0x15); }
int16_t api_exchange_flag(int16_t value) { return api_call_si(0x24, value); }

// The two calls that give the user the emulator's screen take the client's terminal along.
static int16_t call_with_terminal(uint8_t code) {
    Regs r = api_regs(code);
    IntBuffer terminal{nullptr, 0, 0, 0, true};
    return ApiGate(r, &terminal);
}

int16_t api_foreground_for_queue() { return call_with_terminal(0x14); }
int16_t api_foreground() { return call_with_terminal(0x25); }
