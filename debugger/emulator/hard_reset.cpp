// Alt-R: the emulator performs its hard reset and the API link is started again.
#include "debugger/emulator/emulator.h"

void hard_reset() {
    api_terminate();
    api_hard_reset();
    if (api_initialize() != 0) exit_debugger("API Initialization Failed!");
    command_mode_on = 1;
    api_enter_command_mode();
}
