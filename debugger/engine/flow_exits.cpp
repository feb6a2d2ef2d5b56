// flow_exits: ON and CONTINUE (passed to the emulator, then handled here) and the ends of
// a debug session: STOP and EXIT / STEXIT / HARDEXIT.
#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"

int16_t run_on() {
    int16_t result = run_api_command();
    if (result == RESULT_OK) notice_box_text("This Command Will Be Executed When You Terminate Talvane");
    return result;
}

int16_t run_continue() {
    int16_t result = run_api_command();
    // The CONTINUE line and the next line that runs have their results passed over.
    if (result == RESULT_OK) continue_count = 2;
    return result;
}

int16_t run_stop() {
    error_box_text("End Of Debug Session -- Any Key Returns To DOS");
    exit_debugger("");
}

int16_t run_exit() {
    error_box_text("End Of Debug Session -- Any Key Returns To DOS. You Must Remove Talvane.");
    exit_debugger("");
}
