// The title line and the key legend line of a window, and closing every window at the end.
#include <cstring>

#include "debugger/screen/boxes.h"

// Builds a full row of rule characters, lays the text over its middle and prints it on the
// window's top row for `which` 1, else on its bottom row; a 20-character text in a width of 80
// starts at offset 29.
void draw_border_line(const char* text, int16_t which) {
    const ScriptWindow& w = current_window();
    int width = w.width > SCREEN_COLS ? SCREEN_COLS : w.width;
    char line[SCREEN_COLS + 2];
    memset(line, 0xC4, static_cast<size_t>(width) + 1);
    line[width + 1] = '\0';
    size_t len = strlen(text);
    // A longer text is dropped, leaving the plain rule; at equal length -1 / 2 truncates to offset
    // 0.
    if (len <= static_cast<size_t>(width))
        memcpy(line + (width - 1 - static_cast<int>(len)) / 2, text, len);
    con_gotoxy(1, which == 1 ? 1 : w.height);
    con_clreol();
    if (which == 0) {
        if (opt_monochrome) {
            con_textcolor(w.back_color);
            con_textbackground(w.text_color);
        } else {
            con_textcolor(0);
            con_textbackground(3);
        }
    }
    con_printf("%.*s", width, line);
    // Written after the line, which would otherwise cover it.
    if (which == 1 && quiet_mode == 1) {
        con_gotoxy(74, 1);
        con_puts("Quiet");
    }
    if (which == 0) set_window_colors();
}

void close_all_windows() {
    while (nesting_level >= 0) close_window();
}
