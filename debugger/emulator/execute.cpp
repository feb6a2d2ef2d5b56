// The handlers of the commands that the emulator carries out at once, and FOREGROUND,
// which the debugger carries out itself by showing the emulator's terminal.
#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"

int16_t run_api_command() {
    ensure_command_mode();
    return api_execute(line_buffer);
}

int16_t run_foreground() {
    switch_to_terminal();
    return 0;
}
