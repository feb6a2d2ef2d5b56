// operations: what every front end may ask of a session -- the steps and runs, the ends, the
// breakpoints of a script, the frames (one a nesting level), the variables and an evaluation
// -- so that a front end drives the engine and reads its windows through these alone.
#pragma once
#include <cstddef>
#include <cstdint>

#include "debugger/engine/front_end.h"

// --- operations (screen/operations.cpp): each returns the turn's result (999: the level
// that ran has finished, the run goes on in its parent) -------------------------------------
int16_t op_step_in();
int16_t op_step_over();
int16_t op_step_out();
int16_t op_run();
int16_t op_run_to_line(int32_t line);
int16_t op_skip_to_line(int32_t line);
[[noreturn]] int16_t op_stop();
// Carries out `op`; a request of its that reached no emulator is reported as failed.
int16_t carry_out(const Operation& op);
// True when the last run stopped because a step over or out reached its line.
bool stopped_at_step_target();
// Whether a failed line stops a run (the default; a step stops whatever happens). Off, the
// line's error box is shown and the run goes on from the line after it. A new session sets
// it back on.
void failed_lines_stop_runs(bool stop);

// --- breakpoints (screen/breakpoints.cpp) ---------------------------------------------------
// The slots a front end fills: as many breakpoints are kept at once.
constexpr int BREAKPOINTS_MAX = 10;
// One breakpoint: a line index of the script the table names `file_name` (a window's name),
// and what decides at each hit whether a run stops there: the hit condition ("N": the Nth
// hit, ">= N", "> N", "== N", "<= N", "< N", "% N") over its hits so far, then the condition
// (an expression as IF takes one, which stops the run unless it gives 0). Null: none.
struct ScriptBreakpoint {
    const char* file_name;
    int32_t line;
    const char* condition = nullptr;
    const char* hit_condition = nullptr;
    int64_t hits = 0;
};
// The breakpoints become `list` (at most BREAKPOINTS_MAX; slot n is list[n - 1]; the texts
// are copied); a run that reaches one whose
// conditions hold asks the front end (breakpoint_reached) with its slot. The run-to-line
// target stays.
void set_breakpoints(const ScriptBreakpoint* list, int count);
// The hits counted so far of the breakpoint in `slot` (1 to BREAKPOINTS_MAX).
int64_t breakpoint_hits(int slot);
// Whether `text` is a hit condition that can be read.
bool hit_condition_valid(const char* text);
// Whether a hit condition that can be read holds after `hits` hits (an empty one always does).
bool hit_condition_holds(const char* text, int64_t hits);
// What the condition of the breakpoint in `slot` gave at its last hit: the emulator's result
// and the value (null when it has no condition).
const char* breakpoint_condition_value(int slot, int16_t* result);

// --- frames and what they show (screen/operations.cpp) ------------------------------------
struct Frame {
    const char* title;
    const char* file_name;   // the name the window was opened by
    int32_t line;            // the line that runs next (the last one once it is passed)
    int32_t last_line;
};
// The open windows, 0 the main script's: nesting_level + 1 of them (0: none open).
int frame_count();
Frame frame_at(int level);
// Whether line `line` of the window at `level` runs (it is no blank, comment or label), and
// whether a run can stop before it (no ELSE or ENDIF either); false for a line it lacks.
bool frame_line_runs(int level, int32_t line);
bool frame_line_stops(int level, int32_t line);
// The labels of the window at `level`.
int32_t frame_label_count(int level);
const char* frame_label(int level, int32_t index);
// The line a GOTO to that label runs next: the first executable line after it (-1: none).
int32_t frame_label_target(int level, int32_t index);
// Line `line` of the current window as it is in the file now (`out` holds max + 1).
void current_line_text(int32_t line, char* out, int max);
// The front end's window has changed its breakpoints or its stop: the page drawn again.
void refresh_page();
// Quiet runs on or off: a run does not redraw the window after every line.
void quiet_runs(bool on);

// --- variables and evaluation (screen/operations.cpp) ---------------------------------------
// `count` variables by number into `values` (`stride` bytes each), the emulator in command
// mode first: results and lengths as read_variable_texts gives them.
void read_variables(const int16_t* numbers, size_t count, char* values, size_t stride,
                    int16_t* results, int16_t* lengths);
// The longest expression evaluated: "LET V1 = (...)" stays within the emulator's line.
constexpr size_t EXPRESSION_MAX = 240;
// An expression evaluated as IF evaluates one, V1 kept and put back: the emulator's result,
// the value in `value` (`size` bytes); 161 for one longer than EXPRESSION_MAX.
int16_t evaluate(const char* expression, char* value, size_t size);
