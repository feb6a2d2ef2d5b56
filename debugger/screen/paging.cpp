// Paging: the next and the previous page of the current window (PgDn, PgUp, and the
// cursor keys when they leave the page). Consecutive pages share one line.
#include "debugger/screen/page.h"
#include "debugger/screen/screen.h"

void next_page() {
    ScriptWindow& w = current_window();
    con_set_cursor_shape(CURSOR_HIDDEN);
    if (first_page_pending == 1) {
        first_page_pending = 0;
    } else if (last_line_on_page(w)) {
        beep();
        con_set_cursor_shape(CURSOR_BLOCK);
        return;
    }
    clear_page();
    if (w.page_bottom == 0)
        w.page_top = 0;
    else
        w.page_top = w.page_top + w.height - 3;
    int32_t last = draw_page_lines(w);
    w.page_bottom = last >= w.last_line ? w.last_line : last;
    con_gotoxy(w.cursor_x, w.cursor_y);
    con_set_cursor_shape(CURSOR_BLOCK);
}

void previous_page() {
    ScriptWindow& w = current_window();
    con_set_cursor_shape(CURSOR_HIDDEN);
    if (w.page_top == 0) {
        beep();
        con_set_cursor_shape(CURSOR_BLOCK);
        return;
    }
    clear_page();
    w.page_bottom = w.page_top;
    w.page_top = w.page_top - (w.height - 3);
    if (w.page_top < 0) {
        w.page_top = 0;
        w.page_bottom = w.height - 3;
    }
    int32_t last = draw_page_lines(w);
    if (last >= w.last_line) w.page_bottom = w.last_line;
    con_gotoxy(w.cursor_x, w.cursor_y);
    con_set_cursor_shape(CURSOR_BLOCK);
}
