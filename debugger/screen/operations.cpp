// The operations a front end asks for at a stop, carried out through one table, and the
// queries of the open windows, the variables and an expression that the front ends read.
#include "debugger/engine/operations.h"

#include <cstdio>
#include <cstring>

#include "api/api.h"
#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"

// Carries out a front end's request by looking up its kind in a table and calling a small function
// that hands the work to the stepping and run code. Requests that name a line pass it through the
// current window's cursor_line, which the run and skip code then works from. The remaining
// functions answer queries by window level and zero-based line, reading the window array directly.
int16_t op_step_in() {
    lift_quiet_suppression();
    return step_line();
}

// A step over is a run with a target set first, so a breakpoint, a failed line or an interruption
// key can end it early.
int16_t op_step_over() {
    set_step_target(nesting_level, false);
    return run_to_end();
}

int16_t op_step_out() {
    set_step_target(nesting_level, true);
    return run_to_end();
}

int16_t op_run() { return run_to_end(); }

// Leaves the cursor on the requested line; when that is already the line to execute next,
// run_to_cursor returns 0 without running anything.
int16_t op_run_to_line(int32_t line) {
    current_window().cursor_line = line;
    return run_to_cursor();
}

int16_t op_skip_to_line(int32_t line) {
    current_window().cursor_line = line;
    skip_to_cursor();
    return 0;
}

int16_t op_stop() { exit_debugger(""); }

namespace {

struct OperationEntry {
    OperationKind kind;
    int16_t (*carry)(const Operation& op);
};

const OperationEntry OperationTable[] = {
    {OP_STEP_IN, [](const Operation&) { return op_step_in(); }},
    {OP_STEP_OVER, [](const Operation&) { return op_step_over(); }},
    {OP_STEP_OUT, [](const Operation&) { return op_step_out(); }},
    {OP_RUN, [](const Operation&) { return op_run(); }},
    {OP_RUN_TO_LINE, [](const Operation& op) { return op_run_to_line(op.line); }},
    {OP_SKIP_TO_LINE, [](const Operation& op) { return op_skip_to_line(op.line); }},
    {OP_STOP, [](const Operation&) { return op_stop(); }},
    {OP_FRONT_END, [](const Operation& op) { return op.own ? op.own() : int16_t{0}; }},
};

}  // namespace

int16_t carry_out(const Operation& op) {
    // Taken before the operation starts, so that report_lost_emulator can tell its unanswered
    // requests from older ones.
    uint32_t unanswered = api_unanswered_count();
    for (const OperationEntry& e : OperationTable) {
        if (e.kind != op.kind) continue;
        begin_operation();
        int16_t r = e.carry(op);
        // An operation whose requests reached no emulator failed, whether or not it said so.
        report_lost_emulator(unanswered);
        return r;
    }
    // A kind without a row does nothing and still yields 0.
    return 0;
}

// --- the open windows -----------------------------------------------------------------------

int frame_count() { return windows ? nesting_level + 1 : 0; }

// The level must be below frame_count(). An exec_line past the end is clamped: with last_line 9,
// an exec_line of 10 is given as 9.
Frame frame_at(int level) {
    const ScriptWindow& w = windows[level];
    return {w.title, w.file_name, w.exec_line <= w.last_line ? w.exec_line : w.last_line, w.last_line};
}

// The level is checked before windows is indexed; with no windows frame_count() is 0, so every
// level gives CLASS_NONE.
static int16_t class_of(int level, int32_t line) {
    if (level < 0 || level >= frame_count()) return CLASS_NONE;
    const ScriptWindow& w = windows[level];
    if (line < 0 || line > w.last_line) return CLASS_NONE;
    return w.line_type_array[line];
}

bool frame_line_runs(int level, int32_t line) { return class_of(level, line) != CLASS_NONE; }

bool frame_line_stops(int level, int32_t line) {
    int16_t c = class_of(level, line);
    return c != CLASS_NONE && c != CLASS_ELSE && c != CLASS_ENDIF;
}

int32_t frame_label_count(int level) { return windows[level].last_label + 1; }

const char* frame_label(int level, int32_t index) { return windows[level].label_array[index].name; }

int32_t frame_label_target(int level, int32_t index) {
    const ScriptWindow& w = windows[level];
    for (int32_t line = w.label_array[index].line + 1; line <= w.last_line; ++line)
        if (w.line_type_array[line] != CLASS_NONE) return line;
    return -1;
}

void current_line_text(int32_t line, char* out, int max) { read_line_text(current_window(), line, out, max); }

void refresh_page() { draw_page(); }

void quiet_runs(bool on) { set_quiet_mode(on); }

// --- variables and evaluation ---------------------------------------------------------------

void read_variables(const int16_t* numbers, size_t count, char* values, size_t stride,
                    int16_t* results, int16_t* lengths) {
    ensure_command_mode();
    read_variable_texts(numbers, count, values, stride, results, lengths);
}

int16_t evaluate(const char* expression, char* value, size_t size) {
    // Emptied first, so an overlong expression leaves an empty text beside its error code; size
    // must be at least 1.
    value[0] = '\0';
    if (strlen(expression) > EXPRESSION_MAX) return 161;
    int16_t length = 0;
    SavedVariable kept;
    return evaluate_condition(expression, value, size, &length, &kept);
}
