// The usage text, on the standard error stream.
#include <cstdio>

#include "debugger/engine/engine.h"

// Keeps the command-line help as separate strings and writes them to standard error in array
// order. Each string carries its own tabs and newlines, since fputs adds none, so an entry without
// a final "\n" would run into the next one.
static const char* const usage_lines[] = {
    "USAGE is:\n",
    "\tTVLDEBUG [-OPTIONS] TVLFILE [PARMS]\n\n",
    "WHERE:\n",
    "\tOPTIONS are one or more of the following with no embedded spaces:\n",
    "\t\tm -- monochrome display (white characters on black background)\n",
    "\t\tf -- use scratch files for debugging not the original source\n",
    "\t\tb -- use bios video not direct writes to video memory\n",
    "\t\ti -- initialize all defined Talvane variables at startup\n",
    "\t\tq -- QUIET! do not sound the speaker on error/info messages\n",
    "\t\ts# - override default stack of 20K with # ( 20K <= # <= 64K )\n",
    "\t\t? -- display usage help (this message)\n\n",
    "\tTVLFILE is the TVL (Talvane Command Language) source file\n",
    "\t\tyou wish to debug\n\n",
    "\tPARMS are the values to pass into V1..V9\n\n",
};

void print_usage() {
    // The range loop takes its bound from the array, so entries can be added without a count or
    // end marker.
    for (const char* line : usage_lines) fputs(line, stderr);
    fflush(stderr);
}
