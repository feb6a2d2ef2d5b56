// What the rows of the front-end table share: the current row (the terminal's until another
// is chosen; its row is the screen's, screen/front_end_terminal.cpp), the ends' boxes, and
// refusing a line that needs a person at the terminal.
#include <cstdio>

#include "debugger/engine/engine.h"
#include "debugger/engine/front_end.h"
#include "debugger/screen/screen.h"

void front_end_nothing() {}
bool front_end_never() { return false; }
bool front_end_always(int) { return true; }
void front_end_no_branch(bool) {}

const char* const HEADLESS_END_TEXTS[END_KINDS] = {
    "the script ended",
    "the script ended by EXIT: the emulator is to be ended as well (talvane --stop or its hot key)",
    "too many nested levels: the session ended",
};

void session_end_box(SessionEnd end) {
    if (end == END_NESTING) abort_box_text(front_end->end_texts[end]);
    else end_box_text(front_end->end_texts[end]);
}

bool person_needed(const char* what) {
    if (front_end->has_person) return false;
    char text[LINE_BUFFER_SIZE];
    snprintf(text, sizeof text, "%s Needs A Person At The Terminal -- Not Possible Without A Screen!", what);
    error_box(text);
    return true;
}
