// The branch loop of IF: runs the lines of a taken branch like the key loop (stepping) or
// the run loop (F9, Shift-F9) until a line of an end class comes up, and the forward scan
// that finds the end of a block.
#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"

static bool is_end(int16_t c, const int16_t* ends, int count) {
    for (int i = 0; i < count; ++i)
        if (ends[i] == c) return true;
    return false;
}

// Reads the waiting keys of a run; true when a Ctrl-Y among them stopped the run.
static bool run_interrupted() {
    while (key_waiting()) {
        KeyCode key = 0;
        read_key(&key);
        if (key == KEY_CTRL_Y) {
            if (quiet_mode && suppress_redraw) suppress_redraw = 0;
            run_mode = 0;
            return true;
        }
    }
    return false;
}

// Stops a run at a breakpoint or the run-to-cursor target; true when it did.
static bool stopped_at_breakpoint() {
    if (breakpoint_hit(0, BREAKPOINT_SLOTS - 1) < 0) return false;
    run_mode = 0;
    clear_breakpoint_slot(0);
    if (quiet_mode && suppress_redraw) {
        suppress_redraw = 0;
        follow_exec_line();
    }
    return true;
}

int16_t run_branch(const int16_t* end_classes, int count) {
    for (;;) {
        const ScriptWindow& w = current_window();
        if (w.exec_line > w.last_line) return CLASS_NONE;
        int16_t c = w.line_type_array[w.exec_line];
        if (is_end(c, end_classes, count)) return c;
        if (run_mode) {
            if (run_interrupted() || stopped_at_breakpoint()) continue;
            int16_t r = step_line();
            if (r == RESULT_LEVEL_DONE) return RESULT_LEVEL_DONE;
            if (r != 0) run_mode = 0;   // the branch goes on in step mode
        } else {
            if (process_key() == RESULT_LEVEL_DONE) return RESULT_LEVEL_DONE;
        }
    }
}

int16_t scan_block_end(bool stop_on_else) {
    ScriptWindow& w = current_window();
    int16_t depth = 0;
    while (w.exec_line < w.last_line) {
        int16_t c = w.line_type_array[++w.exec_line];
        if (c == CLASS_IF) ++depth;
        if (c == CLASS_ENDIF) --depth;
        if (stop_on_else && c == CLASS_ELSE && depth == 0) return CLASS_ELSE;
        if (depth == -1) return CLASS_ENDIF;
    }
    return CLASS_NONE;
}
