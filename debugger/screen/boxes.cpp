// What the boxes share: their placement on the current window, saving and restoring the
// cells under them, and giving the screen back to the current script window.
#include "debugger/screen/boxes.h"

#include <cstdlib>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"

BoxRect place_box(int16_t inner_width, bool full_screen) {
    int16_t W = SCREEN_COLS, H = SCREEN_ROWS;
    if (!full_screen && windows && nesting_level >= 0) {
        W = current_window().width;
        H = current_window().height;
    }
    BoxRect r;
    r.left = static_cast<int16_t>((W - inner_width) / 2);
    r.right = static_cast<int16_t>(r.left + inner_width);
    r.top = static_cast<int16_t>((H - 4) / 2);
    r.bottom = static_cast<int16_t>(r.top + 2);
    return r;
}

Cell* save_box_cells(const BoxRect& r, const char* no_memory_text) {
    size_t cells = static_cast<size_t>(r.right - r.left + 1) * static_cast<size_t>(r.bottom - r.top + 1);
    Cell* saved = static_cast<Cell*>(malloc(cells * sizeof(Cell)));
    if (!saved) exit_debugger(no_memory_text);
    if (!con_gettext(r.left, r.top, r.right, r.bottom, saved)) {
        free(saved);
        exit_debugger("Failure In Gettext!");
    }
    return saved;
}

void restore_box_cells(const BoxRect& r, Cell* saved) {
    bool restored = con_puttext(r.left, r.top, r.right, r.bottom, saved);
    free(saved);
    if (!restored) exit_debugger("Failure In Puttext!");
}

void open_box_window(const BoxRect& r) {
    con_window(r.left, r.top, r.right, r.bottom);
    con_textattr(box_attr());
    con_clrscr();
}

void activate_current_window() {
    if (!windows || nesting_level < 0) {
        con_window(1, 1, SCREEN_COLS, SCREEN_ROWS);
        con_textattr(0x07);
        return;
    }
    const ScriptWindow& w = current_window();
    con_window(w.left, w.top, w.right, w.bottom);
    con_textcolor(w.text_color);
    con_textbackground(w.back_color);
    con_gotoxy(w.cursor_x, w.cursor_y);
}

void set_window_colors() {
    if (!windows || nesting_level < 0) return;
    con_textcolor(current_window().text_color);
    con_textbackground(current_window().back_color);
}
