// The status fields of the title line (the cursor's line number and the quiet marker), and
// the clamping of the cursor column to the line under the cursor.
#include "debugger/screen/boxes.h"
#include "debugger/screen/page.h"

void update_status_line() {
    ScriptWindow& w = current_window();
    con_set_cursor_shape(CURSOR_HIDDEN);
    w.cursor_line = w.page_top + w.cursor_y - 2;
    int x = con_wherex();
    int y = con_wherey();
    if (w.cursor_line > w.last_line)
        x = 1;
    else if (display_length(w, w.cursor_line) < x)
        x = display_length(w, w.cursor_line);
    if (x == 0) x = 1;
    w.cursor_x = static_cast<int16_t>(x);
    set_window_colors();
    con_gotoxy(2, 1);
    con_printf("Line %04d", static_cast<int>(w.cursor_line + 1));
    con_gotoxy(74, 1);
    con_puts(quiet_mode == 1 ? "Quiet" : ".....");
    con_gotoxy(x, y);
    con_set_cursor_shape(CURSOR_BLOCK);
}

void cursor_to_line_end() {
    ScriptWindow& w = current_window();
    int16_t x = w.cursor_line > w.last_line ? 1 : display_length(w, w.cursor_line);
    con_gotoxy(x, w.cursor_y);
    w.cursor_x = x;
}
