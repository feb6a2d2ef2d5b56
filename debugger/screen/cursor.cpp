// The arrow keys: the cursor moves over the page, wraps at line ends and pages when it
// leaves the page; moves against either end of the script beep.
#include "debugger/screen/page.h"
#include "debugger/screen/screen.h"

// Moves the current window's cursor by one column or one row. A sideways move past a line's end
// becomes a vertical one, which steps the row, turns the page or beeps. None of the four functions
// assigns cursor_line itself; the key handlers call update_status_line after each move.
void cursor_right() {
    ScriptWindow& w = current_window();
    int16_t len = display_length(w, w.cursor_line);
    if (w.cursor_x + 1 <= len) {
        ++w.cursor_x;
        con_gotoxy(w.cursor_x, w.cursor_y);
    } else if (last_line_on_page(w) && w.cursor_y == w.height - 1) {
        beep();
    } else {
        w.cursor_x = 1;
        cursor_down();
    }
}

void cursor_left() {
    ScriptWindow& w = current_window();
    int16_t prev = 1;
    // Read before cursor_up runs, while cursor_line still names the line being left; rows further
    // below the script's end keep column 1.
    if (w.cursor_line <= w.last_line)
        prev = display_length(w, w.cursor_line - 1);
    else if (w.cursor_line == w.last_line + 1)
        prev = display_length(w, w.last_line);
    if (w.cursor_x - 1 >= 1) {
        --w.cursor_x;
        con_gotoxy(w.cursor_x, w.cursor_y);
    } else if (w.page_top == 0 && w.cursor_y == 2) {
        beep();
    } else {
        w.cursor_x = prev;
        cursor_up();
    }
}

void cursor_up() {
    ScriptWindow& w = current_window();
    if (w.cursor_y - 1 >= 2) {
        --w.cursor_y;
    } else if (w.page_top != 0) {
        previous_page();
        w.cursor_y = static_cast<int16_t>(w.cursor_line - w.page_top + 1);
    } else {
        beep();
        return;
    }
    con_gotoxy(w.cursor_x, w.cursor_y);
}

void cursor_down() {
    ScriptWindow& w = current_window();
    if (w.cursor_y + 1 <= w.height - 1) {
        ++w.cursor_y;
    } else if (!last_line_on_page(w)) {
        next_page();
        w.cursor_y = 3;
    } else {
        beep();
        return;
    }
    con_gotoxy(w.cursor_x, w.cursor_y);
}
