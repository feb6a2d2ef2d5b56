// Stepping: running the line at the execution line of the current window, moving the
// execution line on past lines that execute nothing, and the end of a script.
#include <cstdio>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"

int16_t skip_nonexecutable() {
    ScriptWindow& w = current_window();
    while (w.exec_line <= w.last_line && w.line_type_array[w.exec_line] == CLASS_NONE) ++w.exec_line;
    return RESULT_OK;
}

int16_t run_line() {
    int16_t kept_flag = api_exchange_flag(1);
    ScriptWindow& w = current_window();
    memset(line_buffer, 0, 81);
    read_script_line(w, w.exec_line, LINE_EXEC_MAX);
    int16_t result = execute_line(0);
    if (continue_count > 0) {
        --continue_count;
        result = RESULT_OK;
    } else if (result != RESULT_OK && result != RESULT_REPORTED && result != RESULT_LEVEL_DONE) {
        char text[80];
        api_error_text(result, text, sizeof text);
        error_box(text);
    }
    api_exchange_flag(kept_flag);
    return result;
}

int16_t step_line() {
    trace_step();
    int16_t result = run_line();
    if (result == RESULT_LEVEL_DONE) return RESULT_LEVEL_DONE;
    ScriptWindow& w = current_window();
    ++w.exec_line;
    skip_nonexecutable();
    // Passing the last line ends the level as RETURN does: a nested level has finished,
    // the end of the main script is the end of the session.
    if (w.exec_line > w.last_line) return run_return();
    follow_exec_line();
    return result;
}
