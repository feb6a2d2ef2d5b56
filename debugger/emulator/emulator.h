// emulator: TVLDEBUG's link to the background emulator -- setup and teardown with the
// common exit, command execution and error texts, conditionals and variables.
#pragma once
#include <cstddef>
#include <cstdint>

#include "api/api.h"
#include "debugger/engine/state.h"
#include "language/tvl_language.h"

// --- setup, terminal visits and the session's end (setup.cpp, exit.cpp) ------------------
// The link's saved settings, the exit's and the Ctrl-Break state are fields of the one
// record (debugger/engine/state.h).

void ensure_command_mode();
void prepare_emulator();
[[noreturn]] void exit_debugger(const char* message);
void restore_emulator();
void switch_to_terminal();
void hard_reset();
void set_break_checking(int16_t mode);

// --- scratch variables (variables.cpp) ---------------------------------------------------
// A variable's value kept while the debugger uses the variable for an answer of its own, and
// written back at once. Only a value that could be read is written back.
constexpr int SAVED_VALUE_MAX = 4096;   // the most the API transport carries
struct SavedVariable {
    char text[SAVED_VALUE_MAX];
    int16_t length;
    bool valid;
};
void save_variable(int16_t number, SavedVariable* saved);
void restore_variable(int16_t number, const SavedVariable* saved);
// Reads Vn as a terminated text of at most size - 1 bytes; returns the API result. The
// length the emulator reports (before the cut) goes to *full_length when it is not null.
int16_t read_variable_text(int16_t number, char* out, size_t size, int16_t* full_length);
// Reads the emulator's setting `name` (what VALUE(name) gives) through V9, which gets its
// value back at once: true with the text in `out` (at most size - 1 bytes; its full length in
// *full_length when not null), false with `out` empty when the emulator refuses a step.
bool read_setting(const char* name, char* out, size_t size, int16_t* full_length);
// The same for `count` variables at once (their requests reach the emulator together): the
// value of numbers[i] into out + i * size, its API result in results[i] and the length the
// emulator reports in full_lengths[i].
void read_variable_texts(const int16_t* numbers, size_t count, char* out, size_t size, int16_t* results,
                         int16_t* full_lengths);
// The emulator's variables and LITERAL-ESCAPE (V9 borrowed and given back) as the language's
// texts read them: the text a DISPLAY line wrote comes from these.
TvlTextValues emulator_text_values();

// --- command execution and error texts (execute.cpp) -------------------------------------

int16_t run_api_command();
int16_t run_queued_command();
int16_t run_accept();
int16_t run_foreground();
void api_error_text(int16_t code, char* out /* at least 80 */, size_t size);
// Is `code` one a host line answers when the host link has gone (down, or a transfer the
// host ended)?
bool host_link_code(int16_t code);
// The emulator's word on why its replay host dropped the link (its setting
// REPLAY-DIVERGENCE, read through V9, which is given back at once): false when it names no
// divergence, as for any other host.
bool replay_divergence(char* out, size_t size);
void run_single_command();
// Executes one command line outside the script, as Shift-F6 does; failures go to the error box.
void execute_single_command(const char* text);

// --- conditionals (conditional.cpp) -------------------------------------------------------
int16_t run_if();
// The emulator's value of an expression as IF has it evaluated ("LET V1 = (expression)",
// V1 kept and given back): its result code; the value in `out`, its length in *length
// (-1 when V1 could not be read). `kept` holds V1's value meanwhile.
int16_t evaluate_condition(const char* expression, char* out, size_t size, int16_t* length,
                           SavedVariable* kept);
int16_t run_else();
int16_t run_endif();
// Runs the lines of a taken branch until the line at exec_line has one of the `count`
// classes of `end_classes`; returns that class, 999 when the level finished inside.
int16_t run_branch(const int16_t* end_classes, int count);
// Moves exec_line from an IF or ELSE line to the ENDIF that closes its block (or, with
// `stop_on_else`, to an ELSE of the same block); returns the class it stopped on, or 0 when
// the script ended first (exec_line is then last_line).
int16_t scan_block_end(bool stop_on_else);

// --- variables (variables.cpp; the keys F2, Shift-F2, Ctrl-F2 in variable_keys.cpp) ------
int16_t set_variable_literal(int16_t number, const char* text);
uint8_t control_char_of(char c);
int16_t resolve_variable(const char* reference, char* out /* at least 81 */);
// The same, and the value's whole length as the emulator reports it (0 on failure).
int16_t resolve_variable_length(const char* reference, char* out /* at least 81 */,
                                int16_t* full_length);
void clear_all_variables();
void show_all_variables();
// The emulator's number of variables, read through V9 (given back at once); 0 when the
// emulator cannot tell.
int32_t variable_count();
void get_set_variable();
