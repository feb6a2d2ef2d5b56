// The debugger's shared state: the one record `dbg` (state.h) and the breakpoint table and
// message box of the screen. State that a file of the screen, dispatch.cpp or check.cpp keeps
// is private to it and reset through a function of its own; engine_reset_state() sets the
// record fresh and calls those (docs/architecture.md lists every owner).
#include <cstdlib>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/engine/front_end.h"
#include "debugger/screen/screen.h"

DebuggerState dbg;
Breakpoint BreakpointTable[BREAKPOINT_SLOTS];
MessageBoxState message_box;

void engine_reset_state() {
    // What the record owns is given up with it: the trace file, the tables and the windows
    // still open.
    if (trace_file) fclose(trace_file);
    free(windows);
    free(text_color_table);
    free(back_color_table);
    dbg = DebuggerState{};

    reset_load_warnings();
    page_reset_state();       // the page view's cached lines belong to the windows gone
    forget_lost_emulator();
    front_end = &FRONT_END_TERMINAL;   // the terminal's row until a form chooses another

    for (int s = 0; s < BREAKPOINT_SLOTS; ++s) clear_breakpoint_slot(s);
    free(message_box.saved_cells);
    memset(&message_box, 0, sizeof message_box);
    keyloop_reset_state();
    search_reset_state();
    dispatch_reset_state();
}
