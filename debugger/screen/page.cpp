// The page view: the script lines of the current window on rows 2 to height - 1, kept up
// to date with the line that executes next.
#include "debugger/screen/page.h"

#include "debugger/screen/screen.h"

int16_t quiet_mode = 0;
int16_t suppress_redraw = 0;
int16_t first_page_pending = 0;

const char* const KEY_LEGEND =
    "f1=Help f2=Get/Set f3=Find f4=Break f5=Skipto f6=Terminal f7=Step f8=Exit f9=Run";

int16_t display_length(const ScriptWindow& w, int32_t line) {
    if (line < 0 || line > w.last_line) return 1;
    return w.line_length_array[line];
}

bool last_line_on_page(const ScriptWindow& w) {
    return w.page_top <= w.last_line && w.last_line <= w.page_bottom;
}

int32_t draw_page_lines(const ScriptWindow& w) {
    int32_t line = w.page_top - 1;
    for (int16_t row = 2; row <= w.height - 1; ++row) {
        if (line + 1 > w.last_line) break;
        ++line;
        draw_script_line(row, line);
    }
    return line;
}

void follow_exec_line() {
    if (suppress_redraw == 1 || !windows || nesting_level < 0) return;
    ScriptWindow& w = current_window();
    con_set_cursor_shape(CURSOR_HIDDEN);
    bool fits = w.last_line < w.height - 2;
    if (!fits && !(w.page_top <= w.exec_line && w.exec_line < w.page_bottom)) {
        w.page_top = w.exec_line - 1 < 0 ? 0 : w.exec_line - 1;
        w.page_bottom = w.page_top + w.height - 3;
    }
    int16_t row = static_cast<int16_t>(w.exec_line - w.page_top + 2);
    draw_page();
    w.cursor_x = 1;
    w.cursor_y = row;
    con_gotoxy(1, row);
    update_status_line();
    con_set_cursor_shape(CURSOR_BLOCK);
}

void draw_page() {
    const ScriptWindow& w = current_window();
    con_set_cursor_shape(CURSOR_HIDDEN);
    int32_t last = draw_page_lines(w);
    for (int32_t row = last - w.page_top + 3; row <= w.height - 1; ++row) {
        con_gotoxy(1, static_cast<int>(row));
        con_clreol();
    }
    con_gotoxy(w.cursor_x, w.cursor_y);
    con_set_cursor_shape(CURSOR_BLOCK);
}

void clear_page() {
    const ScriptWindow& w = current_window();
    con_set_cursor_shape(CURSOR_HIDDEN);
    for (int row = 2; row <= w.height - 1; ++row) {
        con_gotoxy(1, row);
        con_clreol();
    }
    con_gotoxy(1, 2);
    con_set_cursor_shape(CURSOR_BLOCK);
}
