// Running a nested level that a command has just opened, until its script has finished;
// a run (F9, Shift-F9) that was under way goes on in it, stopping at breakpoints.
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"

// Drops every waiting key; Ctrl-Y stops a run. True when the run was stopped.
static bool drop_keys() {
    bool stopped = false;
    while (key_waiting()) {
        KeyCode code = 0;
        read_key(&code);
        if (code == KEY_CTRL_Y) {
            if (quiet_mode && suppress_redraw) suppress_redraw = 0;
            run_mode = 0;
            stopped = true;
        }
    }
    return stopped;
}

static bool at_breakpoint() {
    for (int slot = 0; slot < BREAKPOINT_SLOTS; ++slot) {
        if (!breakpoint_matches(slot, current_window().exec_line)) continue;
        run_mode = 0;
        clear_breakpoint_slot(0);
        if (quiet_mode && suppress_redraw) {
            suppress_redraw = 0;
            follow_exec_line();
            suppress_redraw = 1;
        }
        return true;
    }
    return false;
}

int16_t run_level() {
    drop_keys();
    while (run_mode) {
        if (drop_keys() || at_breakpoint()) break;
        int16_t r = step_line();
        if (r == RESULT_LEVEL_DONE) return 0;
        if (r != RESULT_OK) run_mode = 0;
    }
    while (process_key() != RESULT_LEVEL_DONE) {
    }
    return 0;
}
