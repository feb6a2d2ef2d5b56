// The notice box (a message that waits for any key) and the error box (the same with a
// beep), for texts the caller owns and for constant texts.
#include <cstdio>
#include <cstring>

#include "debugger/engine/engine.h"
#include "debugger/screen/boxes.h"

static const char* const NOTICE_TITLE = "Notice";
static const char* const NOTICE_HINT = "Press Any Key To Continue";

static void centre(int16_t w, int16_t row, const char* text) {
    con_gotoxy((w - static_cast<int>(strlen(text))) / 2 + 1, row);
    con_puts(text);
}

void notice_box(char* text) {
    bool window_open = windows && nesting_level >= 0;
    if (window_open && quiet_mode && suppress_redraw) {
        suppress_redraw = 0;
        follow_exec_line();
        suppress_redraw = 1;
    }
    discard_before_key_wait();
    if (strlen(text) > BOX_TEXT_MAX) text[BOX_TEXT_MAX] = '\0';

    int16_t len = static_cast<int16_t>(strlen(text));
    int16_t hint_len = static_cast<int16_t>(strlen(NOTICE_HINT));
    int16_t w = static_cast<int16_t>((len > hint_len ? len : hint_len) + 2);
    BoxRect r = place_box(w, false);
    TextInfo found;
    con_gettextinfo(&found);
    Cell* saved = save_box_cells(r, "Unable to allocate memory to save text under window");
    open_box_window(r);
    draw_frame(r.left, r.top, r.right, r.bottom);
    centre(w, 1, NOTICE_TITLE);
    centre(w, 2, text);
    centre(w, 3, NOTICE_HINT);
    con_set_cursor_shape(CURSOR_HIDDEN);
    KeyCode key = 0;
    read_key(&key);

    if (window_open) {
        activate_current_window();
        restore_box_cells(r, saved);
        con_gotoxy(current_window().cursor_x, current_window().cursor_y);
    } else {
        // Before the first window: give back the console state the box found.
        con_window(found.left, found.top, found.right, found.bottom);
        con_textattr(found.attr);
        restore_box_cells(r, saved);
        con_gotoxy(found.cur_x, found.cur_y);
    }
    con_set_cursor_shape(CURSOR_BLOCK);
}

void error_box(char* text) {
    beep();
    notice_box(text);
}

// Constant texts are copied first, as the box may shorten its text in place.
void notice_box_text(const char* text) {
    char copy[LINE_BUFFER_SIZE];
    snprintf(copy, sizeof copy, "%s", text);
    notice_box(copy);
}

void error_box_text(const char* text) {
    char copy[LINE_BUFFER_SIZE];
    snprintf(copy, sizeof copy, "%s", text);
    error_box(copy);
}
