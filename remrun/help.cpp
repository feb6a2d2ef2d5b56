// help: the text REMRUN prints under its delivered name or for "/?".
#include <cstdio>

#include "remrun/remrun.h"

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
    fflush(stdout);
}
