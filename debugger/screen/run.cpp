// Runs: F9 runs to the next breakpoint, Shift-F9 to the cursor line; both step until an
// interruption key, a failed line or a breakpoint stops them, polling the keyboard
// between two lines.
#include "debugger/screen/run.h"

#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"

int16_t run_mode = 0;

// Was an interruption key (Ctrl-Y, Ctrl-C, Ctrl-Break) typed? Other keys are dropped.
static bool interrupted() {
    while (key_waiting()) {
        KeyCode code = 0;
        read_key(&code);
        if (code == KEY_CTRL_Y || code == KEY_CTRL_C || code == KEY_CTRL_BREAK) return true;
    }
    return false;
}

int16_t run_until_stop() {
    while (run_mode == 1) {
        if (interrupted()) {
            if (quiet_mode && suppress_redraw) suppress_redraw = 0;
            run_mode = 0;
            return 0;
        }
        int16_t r = step_line();
        if (r == RESULT_LEVEL_DONE) return RESULT_LEVEL_DONE;
        if (r != RESULT_OK) {
            run_mode = 0;
            return 0;
        }
        if (breakpoint_hit(0, BREAKPOINT_SLOTS - 1) >= 0) {
            run_mode = 0;
            clear_breakpoint_slot(0);
            return 0;
        }
    }
    return 0;
}

// Runs and, once the run has stopped, brings the window up to date. When the running
// level finishes, 999 goes to the caller so that the level ends, and the run goes on in
// the parent window, still quiet when it was.
int16_t continue_run() {
    if (run_until_stop() == RESULT_LEVEL_DONE) return RESULT_LEVEL_DONE;
    suppress_redraw = 0;
    follow_exec_line();
    return 0;
}

int16_t run_to_end() {
    if (quiet_mode == 1) suppress_redraw = 1;
    run_mode = 1;
    return continue_run();
}

int16_t run_to_cursor() {
    const ScriptWindow& w = current_window();
    if (w.cursor_line == w.exec_line) return 0;
    if (quiet_mode == 1) suppress_redraw = 1;
    if (set_cursor_target() == 0) {
        run_mode = 1;
        return continue_run();
    }
    suppress_redraw = 0;
    follow_exec_line();
    return 0;
}
