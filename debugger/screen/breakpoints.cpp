// The breakpoint table: slot 0 is the run-to-cursor target, slots 1 to 10 the user's
// breakpoints. A slot is free when its line is 0 and its file name empty.
#include <strings.h>

#include <cstring>

#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"

Breakpoint BreakpointTable[BREAKPOINT_SLOTS];

void clear_breakpoint_slot(int slot) {
    BreakpointTable[slot].line = 0;
    BreakpointTable[slot].file_name[0] = '\0';
}

bool breakpoint_matches(int slot, int32_t line) {
    const Breakpoint& b = BreakpointTable[slot];
    return b.line == line && strcasecmp(b.file_name, current_window().file_name) == 0;
}

int breakpoint_hit(int first, int last) {
    for (int s = first; s <= last; ++s)
        if (breakpoint_matches(s, current_window().exec_line)) return s;
    return -1;
}
