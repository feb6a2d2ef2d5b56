// The front-end table's terminal row: the screen and the keyboard, as the debugger has
// always worked.
#include "debugger/engine/engine.h"
#include "debugger/engine/front_end.h"
#include "debugger/screen/screen.h"

static int status_of(const char* message) { return message[0] != '\0' ? 1 : 0; }

static const char* const TERMINAL_END_TEXTS[END_KINDS] = {
    "End Of Debug Session -- Any Key Returns To DOS",
    "End Of Debug Session -- Any Key Returns To DOS. You Must Remove Talvane.",
    "Too Many Nested Levels Deep -- Any Key Aborts Debug Session!",
};

// The page view shows every stop already; the runs look at the keyboard themselves.

const FrontEnd FRONT_END_TERMINAL = {
    "terminal",       CONSOLE_TERMINAL, true,          terminal_next_operation,
    front_end_nothing, terminal_show_message, terminal_ask, write_trace_file,
    front_end_never,  front_end_always, front_end_nothing, status_of,
    TERMINAL_END_TEXTS, front_end_no_branch, front_end_nothing, nullptr,
};
