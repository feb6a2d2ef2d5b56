// The front-end table's terminal row (the screen and the keyboard, as the debugger has
// always worked) and what the rows share: the current row, and refusing a line that needs a
// person at the terminal.
#include <cstdio>

#include "debugger/engine/engine.h"
#include "debugger/engine/front_end.h"
#include "debugger/screen/screen.h"

void front_end_nothing() {}
bool front_end_never() { return false; }
bool front_end_always(int) { return true; }

static int status_of(const char* message) { return message[0] != '\0' ? 1 : 0; }

// The page view shows every stop already; the runs look at the keyboard themselves.

const FrontEnd FRONT_END_TERMINAL = {
    "terminal",       CONSOLE_TERMINAL, true,          terminal_next_action,
    front_end_nothing, terminal_show_message, terminal_ask, write_trace_file,
    front_end_never,  front_end_always, front_end_nothing, status_of,
};

const FrontEnd* front_end = &FRONT_END_TERMINAL;

bool person_needed(const char* what) {
    if (front_end->has_person) return false;
    char text[LINE_BUFFER_SIZE];
    snprintf(text, sizeof text, "%s Needs A Person At The Terminal -- Not Possible Without A Screen!", what);
    error_box(text);
    return true;
}
