// program: tvldebug as a whole -- the choice of its form, --help, and the one reset of every
// piece of the debugger's state (the engine's, the emulator link's, the screen's and each
// front end's).
#pragma once
#include <cstdio>
#include <span>

// The whole program; never returns: every end goes through end_program (the session's
// through exit_debugger), which unwinds to main.
[[noreturn]] void tvldebug_main(int argc, char** argv);
// Gives every piece of the debugger's state its starting value again: the engine's, the
// emulator link's and the screen's (engine_reset_state), each front end's (its row's
// reset_state), the start-up's, the language server's and the line figures'; the current
// front end is the terminal's again.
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
