// The message box: a framed one-line text that stays up while the program works or waits
// for the answer to a question; it puts back the cells and the console state it found.
#include <cstring>

#include "debugger/screen/boxes.h"

MessageBoxState message_box;

void open_message_box(const char* text, int16_t full_screen) {
    int len = static_cast<int>(strnlen(text, BOX_TEXT_MAX));
    int16_t w = static_cast<int16_t>(len + 2);
    BoxRect r = place_box(w, full_screen == 1);
    con_gettextinfo(&message_box.saved_console);
    message_box.saved_cells = save_box_cells(r, "Unable to allocate memory to save text under window");
    message_box.box_left = r.left;
    message_box.box_top = r.top;
    message_box.box_right = r.right;
    message_box.box_bottom = r.bottom;
    open_box_window(r);
    draw_frame(r.left, r.top, r.right, r.bottom);
    con_gotoxy(2, 2);
    con_printf("%.*s", len, text);
    con_set_cursor_shape(CURSOR_HIDDEN);
    console_flush();   // the box stays up while the caller works, so it must show now
}

void close_message_box() {
    if (!message_box.saved_cells) return;
    const TextInfo t = message_box.saved_console;
    BoxRect r{message_box.box_left, message_box.box_top, message_box.box_right,
              message_box.box_bottom};
    Cell* saved = message_box.saved_cells;
    memset(&message_box, 0, sizeof message_box);
    con_window(t.left, t.top, t.right, t.bottom);
    con_textattr(t.attr);
    restore_box_cells(r, saved);
    con_gotoxy(t.cur_x, t.cur_y);
    con_set_cursor_shape(CURSOR_BLOCK);
}
