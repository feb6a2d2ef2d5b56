// The full-screen pages (help, breakpoint table, variable list): the whole screen saved
// and given back cell for cell, and the framed page with a title and a footer.
#include <cstdlib>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"

// Sets the whole screen aside in an allocated block of cells, lays a framed page over it and later
// puts the cells back. The block from open_full_screen_page belongs to the caller, who draws the
// page's content and then hands the block to restore_whole_screen, which frees it. If saving or
// restoring fails, the debugger ends with a message.
constexpr int WHOLE_SCREEN_CELLS = SCREEN_COLS * SCREEN_ROWS;

Cell* save_whole_screen(const char* no_memory_text) {
    Cell* saved = static_cast<Cell*>(malloc(WHOLE_SCREEN_CELLS * sizeof(Cell)));
    if (!saved) exit_debugger(no_memory_text);
    if (!con_gettext(1, 1, SCREEN_COLS, SCREEN_ROWS, saved)) {
        free(saved);
        exit_debugger("Failure In Gettext!");
    }
    return saved;
}

void restore_whole_screen(Cell* saved) {
    const ScriptWindow& w = current_window();
    con_window(w.left, w.top, w.right, w.bottom);
    con_textcolor(w.text_color);
    con_textbackground(w.back_color);
    bool restored = con_puttext(1, 1, SCREEN_COLS, SCREEN_ROWS, saved);
    con_gotoxy(w.cursor_x, w.cursor_y);
    free(saved);
    // Checked last, so that the block is already freed and the cursor placed when the debugger
    // ends.
    if (!restored) exit_debugger("Failure In Puttext!");
    con_set_cursor_shape(CURSOR_BLOCK);
}

Cell* open_full_screen_page(const char* title, const char* footer) {
    con_set_cursor_shape(CURSOR_HIDDEN);
    Cell* saved = save_whole_screen("Unable to allocate memory to save text under window");
    con_window(1, 1, SCREEN_COLS, SCREEN_ROWS);
    con_textattr(box_attr());
    con_clrscr();
    draw_frame(1, 1, SCREEN_COLS, SCREEN_ROWS);
    con_set_cursor_shape(CURSOR_HIDDEN);
    // Centres over 79 columns: a title of 13 characters starts at (79 - 13) / 2 + 1 = 34.
    con_gotoxy((79 - static_cast<int>(strlen(title))) / 2 + 1, 1);
    con_puts(title);
    con_gotoxy((79 - static_cast<int>(strlen(footer))) / 2 + 1, SCREEN_ROWS);
    con_puts(footer);
    return saved;
}
