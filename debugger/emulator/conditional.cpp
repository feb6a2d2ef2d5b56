// IF, ELSE and ENDIF: the condition evaluated by the emulator, the taken branch run by the
// debugger, and the scan to the end of a block.
#include <cstdio>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/engine/front_end.h"
#include "debugger/engine/words.h"
#include "debugger/screen/screen.h"

// IF, ELSE and ENDIF. The emulator evaluates the condition through a LET into V1 (given back
// in every path); the debugger then runs the taken branch itself (below)
// and leaves exec_line one line before the line that is to run next.
static const int16_t TRUE_BRANCH_ENDS[] = {CLASS_ENDIF, CLASS_ELSE, CLASS_GOTO, CLASS_CHAIN};
static const int16_t FALSE_BRANCH_ENDS[] = {CLASS_ENDIF, CLASS_GOTO, CLASS_CHAIN};


// The expression of an IF line: what follows the keyword and the one blank after it.
static const char* if_expression(char* line) {
    char* p = line;
    while (is_word_separator(*p)) ++p;
    while (*p && !is_word_separator(*p)) ++p;
    if (*p) ++p;
    char* end = strchr(p, '\n');
    if (end) *end = '\0';
    return p;
}

// Enters a taken branch and runs it; 999 when the level finished inside, else 0 with
// exec_line one line before the next line to run.
static int16_t follow_branch(const int16_t* ends, int count) {
    ScriptWindow& w = current_window();
    w.exec_line += 1;
    skip_nonexecutable();
    follow_exec_line();
    int16_t end = run_branch(ends, count);
    if (end == RESULT_LEVEL_DONE) return RESULT_LEVEL_DONE;
    if (end == CLASS_GOTO || end == CLASS_CHAIN) {
        // The jump runs once every enclosing IF has returned.
        current_window().exec_line -= 1;
    } else if (end == CLASS_ELSE) {
        scan_block_end(false);
    }
    return RESULT_OK;
}

int16_t evaluate_condition(const char* expression, char* out, size_t size, int16_t* length,
                           SavedVariable* kept) {
    char command[LINE_BUFFER_SIZE + 16];
    snprintf(command, sizeof command, "LET V1 = (%s)", expression);
    ensure_command_mode();
    save_variable(1, kept);
    int16_t r = api_execute(command);
    if (r == 0 && read_variable_text(1, out, size, length) != 0) *length = -1;
    if (r != 0) out[0] = '\0';
    restore_variable(1, kept);
    return r;
}

int16_t run_if() {
    char line[LINE_BUFFER_SIZE];
    memcpy(line, line_buffer, sizeof line);
    line[sizeof line - 1] = '\0';
    char result[LINE_BUFFER_SIZE];
    int16_t length = 0;
    SavedVariable kept;
    int16_t r = evaluate_condition(if_expression(line), result, sizeof result, &length, &kept);
    if (r != 0) {
        current_window().exec_line -= 1;   // the IF stays the next line
        return r;
    }

    bool is_false = length == 1 && result[0] == '0';
    bool is_true = length == 1 && result[0] == '1';
    if (!is_false && !is_true) {
        char text[LINE_BUFFER_SIZE + 64];
        snprintf(text, sizeof text, "Bad If Expression Evaluation = %s - Shouldn't Happen!",
                 result);
        error_box(text);
        restore_variable(1, &kept);
        return RESULT_REPORTED;
    }
    front_end->branch_taken(is_true);
    if (is_true) return follow_branch(TRUE_BRANCH_ENDS, 4);

    if (scan_block_end(true) != CLASS_ELSE) return RESULT_OK;   // no false branch
    return follow_branch(FALSE_BRANCH_ENDS, 3);
}

int16_t run_else() {
    // Reached by straight-line execution: skip to the first ENDIF, whatever lies between.
    ScriptWindow& w = current_window();
    while (w.exec_line < w.last_line && w.line_type_array[w.exec_line] != CLASS_ENDIF)
        ++w.exec_line;
    return RESULT_OK;
}

int16_t run_endif() { return RESULT_OK; }

// The branch loop of IF: runs the lines of a taken branch like the key loop (stepping) or
// the run loop (F9, Shift-F9) until a line of an end class comes up, and the forward scan
// that finds the end of a block.
static bool is_end(int16_t c, const int16_t* ends, int count) {
    for (int i = 0; i < count; ++i)
        if (ends[i] == c) return true;
    return false;
}

int16_t run_branch(const int16_t* end_classes, int count) {
    for (;;) {
        const ScriptWindow& w = current_window();
        if (w.exec_line > w.last_line) return CLASS_NONE;
        int16_t c = w.line_type_array[w.exec_line];
        if (is_end(c, end_classes, count)) return c;
        if (run_mode) {
            if (front_end_stops_run() || ctrl_y_stops_run() || run_stops_at_breakpoint(false)) continue;
            int16_t r = step_line();
            if (r == RESULT_LEVEL_DONE) return RESULT_LEVEL_DONE;
            if (r != 0) failed_line_stops_run();   // the branch goes on in step mode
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
