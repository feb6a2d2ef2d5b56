// program: tvldebug as a whole -- the choice of its form, --help, and a session's fresh
// start in this process.
#pragma once
#include <cstdio>
#include <span>

// The whole program; never returns: every end goes through end_program (the session's
// through exit_debugger), which unwinds to main.
[[noreturn]] void tvldebug_main(int argc, char** argv);
// Sets the debugger's records fresh (engine_reset_state): `dbg`, with the current front
// end's session in it (the terminal's row again), and `screen_state`. The DAP, the language
// server and the test runner set their own fresh as they start.
void debugger_reset_state();
// --help: what the program does, its option letters and forms, in a Linux user's terms.
void print_linux_help(FILE* out);
// A form of the command line beside the session (--batch, --check, ...), or an option of one.
struct ProgramForm {
    const char* word;       // "--check"
    const char* synopsis;   // its usage line (an option of a form: indented)
    const char* help;
};
std::span<const ProgramForm> program_forms();
// tvldebug --format [--check | -w] [--keyword-case keep|upper|lower] TVLFILE... (format_main.cpp):
// returns the exit status (0 formatted, 1 --check found a script that is not, 2 an error).
int format_main(int argc, char** argv);
