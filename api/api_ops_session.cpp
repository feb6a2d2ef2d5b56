// api_ops_session: the operations that manage the debugger's session with the emulator:
// version, initialise and terminate, command mode, the flag word, the terminal hand-overs.
#include "api/api.h"
#include "api/api_internal.h"

int16_t api_get_version(uint8_t* buffer) {
    return api_call_bx(API_FN_GET_VERSION, api_buffer_out(buffer, API_VERSION_BLOCK));
}

int16_t api_initialize() { return api_call_plain(API_FN_INITIALIZE); }
int16_t api_terminate() { return api_call_plain(API_FN_TERMINATE); }
int16_t api_enter_command_mode() { return api_call_plain(API_FN_ENTER_COMMAND_MODE); }
int16_t api_leave_command_mode() { return api_call_plain(API_FN_LEAVE_COMMAND_MODE); }
int16_t api_hard_reset() { return api_call_plain(API_FN_HARD_RESET); }
int16_t api_exchange_flag(int16_t value) { return api_call_si(API_FN_EXCHANGE_FLAG, value); }

// The two calls that give the user the emulator's screen take the client's terminal along.
static int16_t call_with_terminal(ApiCode code) {
    Regs r = api_regs(code);
    IntBuffer terminal{nullptr, 0, 0, 0, true};
    return ApiGate(r, &terminal);
}

int16_t api_foreground_for_queue() { return call_with_terminal(API_FN_FOREGROUND_FOR_QUEUE); }
int16_t api_foreground() { return call_with_terminal(API_FN_FOREGROUND); }
