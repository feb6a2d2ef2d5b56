// The breakpoint keys: F4 toggles a breakpoint on the cursor line, Shift-F9 sets the
// run-to-cursor target, Ctrl-F4 clears the table after asking.
#include <cstdio>

#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"

constexpr int FIRST_USER_SLOT = 1;
constexpr int LAST_USER_SLOT = BREAKPOINT_SLOTS - 1;

// Can a breakpoint or a run target stand on the cursor line? Reports when it cannot.
static bool cursor_line_breakable() {
    const ScriptWindow& w = current_window();
    if (w.cursor_line >= 0 && w.cursor_line <= w.last_line) {
        int16_t c = w.line_type_array[w.cursor_line];
        if (c != CLASS_NONE && c != CLASS_ELSE && c != CLASS_ENDIF) return true;
    }
    error_box_text("That Line Not Executable!");
    return false;
}

static void set_slot(int slot) {
    const ScriptWindow& w = current_window();
    BreakpointTable[slot].line = w.cursor_line;
    snprintf(BreakpointTable[slot].file_name, sizeof BreakpointTable[slot].file_name, "%s",
             w.file_name);
}

static bool slot_free(int slot) {
    return BreakpointTable[slot].line == 0 && BreakpointTable[slot].file_name[0] == '\0';
}

void toggle_breakpoint() {
    if (!cursor_line_breakable()) return;
    int32_t line = current_window().cursor_line;
    for (int s = FIRST_USER_SLOT; s <= LAST_USER_SLOT; ++s)
        if (breakpoint_matches(s, line)) {
            clear_breakpoint_slot(s);
            draw_page();
            return;
        }
    for (int s = FIRST_USER_SLOT; s <= LAST_USER_SLOT; ++s)
        if (slot_free(s)) {
            set_slot(s);
            draw_page();
            return;
        }
    error_box_text("Sorry No Breakpoints Left. Toggle One Off & Try Again!");
}

int16_t set_cursor_target() {
    if (!cursor_line_breakable()) return 1;
    set_slot(0);
    return 0;
}

void clear_breakpoints() {
    open_message_box("Will Clear All Breakpoints! Press ESC To Cancel, Anything Else To Proceed",
                     0);
    KeyCode key = 0;
    read_key(&key);
    close_message_box();
    if (key == KEY_ESC) return;
    for (int s = 0; s < BREAKPOINT_SLOTS; ++s) clear_breakpoint_slot(s);
    draw_page();
}
