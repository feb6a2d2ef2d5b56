// The trace file: one line for every executed step, across all windows, in order.
#include <cstdio>

#include "debugger/engine/engine.h"

void trace_step() {
    if (!opt_trace || !trace_file) return;
    const ScriptWindow& w = current_window();
    fprintf(trace_file, "File = %s Line = %d\n", w.file_name, static_cast<int>(w.exec_line + 1));
    fflush(trace_file);
}
