// The debugger's shared state: the one record `dbg` (state.h) and its sibling, the screen's
// record `screen_state` (the breakpoint table, the message box, the search, the key loop's
// state). engine_reset_state() sets both fresh (docs/architecture.md lists every owner).
#include <cstdlib>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/engine/front_end.h"
#include "debugger/engine/line_reader.h"
#include "debugger/screen/screen.h"

DebuggerState dbg;
ScreenState screen_state;

void engine_reset_state() {
    // What the record owns is given up with it: the trace file, the tables and the windows
    // still open.
    if (trace_file) fclose(trace_file);
    free(windows);
    free(text_color_table);
    free(back_color_table);
    delete dbg.view.index_buffer;
    free(message_box.saved_cells);
    dbg = DebuggerState{};
    screen_state = ScreenState{};

    forget_lost_emulator();   // the requests unanswered so far are not this session's
}
