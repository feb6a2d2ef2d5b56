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

static const char* const TERMINAL_END_TEXTS[END_KINDS] = {
    "End Of Debug Session -- Any Key Returns To DOS",
    "End Of Debug Session -- Any Key Returns To DOS. You Must Remove Talvane.",
    "Too Many Nested Levels Deep -- Any Key Aborts Debug Session!",
};

const char* const HEADLESS_END_TEXTS[END_KINDS] = {
    "the script ended",
    "the script ended by EXIT: the emulator is to be ended as well (talvane --stop or its hot key)",
    "too many nested levels: the session ended",
};

void session_end_box(SessionEnd end) {
    if (end == END_NESTING) abort_box_text(front_end->end_texts[end]);
    else end_box_text(front_end->end_texts[end]);
}

// The page view shows every stop already; the runs look at the keyboard themselves.

const FrontEnd FRONT_END_TERMINAL = {
    "terminal",       CONSOLE_TERMINAL, true,          terminal_next_action,
    front_end_nothing, terminal_show_message, terminal_ask, write_trace_file,
    front_end_never,  front_end_always, front_end_nothing, status_of,
    TERMINAL_END_TEXTS,
};

const FrontEnd* front_end = &FRONT_END_TERMINAL;

bool person_needed(const char* what) {
    if (front_end->has_person) return false;
    char text[LINE_BUFFER_SIZE];
    snprintf(text, sizeof text, "%s Needs A Person At The Terminal -- Not Possible Without A Screen!", what);
    error_box(text);
    return true;
}
