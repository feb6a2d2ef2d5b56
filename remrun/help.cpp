// help: the DOS text REMRUN prints under its delivered name or for "/?", and --help.
#include <cstdio>

#include "remrun/remrun.h"

// Unlike the strings in qsubmit's usage text, these have no line ends: the loop adds one to each,
// so an empty string prints a blank line.
void remrun_print_help() {
    static const char* const lines[] = {
        "API Demonstration Program - Run HP3000 commands from the DOS Prompt!",
        "To use this utility, copy this file to the name of an HP3000 command",
        "such as FILE, LISTF, SHOWTIME, or SHOWME. The HP command must not use",
        "any screen formatting functions or do any keyboard input.",
        "",
        "Example: make your own DOS LISTF command.",
        "",
        "    step 1:   Create the LISTF command:",
        "",
        "                   COPY REMRUN.EXE LISTF.EXE",
        "",
        "    step 2:   Load Talvane with API support",
        "",
        "                   T1 /W",
        "",
        "    step 3:   Establish a connection to the HP3000 host and hotkey",
        "              back to DOS. At the DOS prompt, type the LISTF command",
        "              just as you would on the HP3000, e.g:",
        "",
        "                   C>LISTF  A@.DOC,2",
    };
    fputs("\n", stdout);
    for (const char* line : lines) printf("%s\n", line);
    // Flushed so that the text is out even if the program later ends through _exit, as the signal
    // handler in remrun/keys.cpp does, which drops whatever stdio still holds.
    fflush(stdout);
}

// One table serves both remrun_switches and the --help text below, so the two list the same
// switches in the same order.
static const RemrunSwitch SWITCHES[] = {
    {"--help", "show this text (under remrun's own name only)"},
    {"--version", "show the program's version (under remrun's own name only)"},
    {"/?", "show the DOS help text, under any name"},
};

// The span points into a static array, so it stays valid for the whole run, and its length follows
// the table.
std::span<const RemrunSwitch> remrun_switches() { return SWITCHES; }

void remrun_print_linux_help() {
    // The ln example asks the shell for remrun's full path because a symbolic link with a relative
    // target is looked up from the link's own directory. Of the 81 characters the text allows, the
    // carriage return takes one, so LISTF and its blank leave 74 for arguments.
    fputs("Usage: NAME [ARGUMENT...]      (remrun linked or copied as NAME)\n"
          "       remrun --help | --version | /?\n"
          "\n"
          "Runs one command on the host of the resident emulator, talvane, and prints the\n"
          "host's answer until the host prompts again. The command is the name remrun is\n"
          "run under (without directory and extension) and the ARGUMENTs, joined by blanks,\n"
          "at most 81 characters with the carriage return: make a command of your own with\n"
          "  ln -s \"$(command -v remrun)\" ~/bin/LISTF\n"
          "and type LISTF @,1 at the shell. Keys typed meanwhile go to the host. The\n"
          "emulator is reached through its Unix socket ($TALVANE_SOCKET, else\n"
          "$XDG_RUNTIME_DIR/talvane/api.sock, else /tmp/talvane-UID/api.sock); it must\n"
          "serve the API (talvane /W). Under any other name --help and --version go to\n"
          "the host.\n"
          "\n", stdout);
    // The field of 12 leaves a gap after the longest word, --version with 9 characters; a word of
    // 12 or more would run straight into its help.
    for (const RemrunSwitch& s : SWITCHES) printf("  %-12s%s\n", s.word, s.help);
    fputs("\nExit status: 1 on every way out, also after a complete answer (read the output,\n"
          "not the status); 0 for --help and --version.\n", stdout);
    fflush(stdout);
}
