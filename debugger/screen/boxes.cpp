// The boxes: placement and saved cells, the frame and its colours, the message box, the notice
// and error boxes, and a window's title and legend lines.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/api.h"
#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"

// What the boxes share: their placement on the current window, saving and restoring the
// cells under them, and giving the screen back to the current script window.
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

// The box colours and the single-line frame drawn around every box.
uint8_t box_attr() { return opt_monochrome ? BOX_ATTR_MONO : BOX_ATTR_COLOR; }

void draw_frame(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    int cols = right - left + 1;
    int rows = bottom - top + 1;
    for (int x = 2; x < cols; ++x) {
        con_gotoxy(x, 1);
        con_putch(0xC4);
        con_gotoxy(x, rows);
        con_putch(0xC4);
    }
    con_gotoxy(1, 1);
    con_putch(0xDA);
    con_gotoxy(1, rows);
    con_putch(0xC0);
    con_gotoxy(cols, 1);
    con_putch(0xBF);
    con_gotoxy(cols, rows);
    con_putch(0xD9);
    for (int y = 2; y < rows; ++y) {
        con_gotoxy(1, y);
        con_putch(0xB3);
        con_gotoxy(cols, y);
        con_putch(0xB3);
    }
}

// The message box: a framed one-line text that stays up while the program works or waits
// for the answer to a question; it puts back the cells and the console state it found.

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

// The notice box (a message that waits for any key) and the error box (the same with a
// beep), for texts the caller owns and for constant texts.
static const char* const NOTICE_TITLE = "Notice";
static const char* const NOTICE_HINT = "Press Any Key To Continue";

static void centre(int16_t w, int16_t row, const char* text) {
    con_gotoxy((w - static_cast<int>(strlen(text))) / 2 + 1, row);
    con_puts(text);
}

// The terminal's message box: the text and its hint until a key is pressed.
static void terminal_notice_box(char* text) {
    bool window_open = windows && nesting_level >= 0;
    if (window_open && lift_quiet_suppression()) {
        follow_exec_line();
        resume_quiet_suppression();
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

// Every box but the notice box beeps first.
void terminal_show_message(char* text, MessageKind kind) {
    if (kind != MESSAGE_NOTE) beep();
    terminal_notice_box(text);
}

KeyCode terminal_ask(const char* question, int16_t full_screen) {
    open_message_box(question, full_screen);
    KeyCode key = 0;
    read_key(&key);
    close_message_box();
    return key;
}

void notice_box(char* text) { front_end->show_message(text, MESSAGE_NOTE); }
void error_box(char* text) {
    if (!report_lost_emulator()) front_end->show_message(text, MESSAGE_ERROR);
}

// Constant texts are copied first, as the box may shorten its text in place.
void notice_box_text(const char* text) {
    char copy[LINE_BUFFER_SIZE];
    snprintf(copy, sizeof copy, "%s", text);
    notice_box(copy);
}

static void box_of_kind(const char* text, MessageKind kind) {
    char copy[LINE_BUFFER_SIZE];
    snprintf(copy, sizeof copy, "%s", text);
    front_end->show_message(copy, kind);
}

void error_box_text(const char* text) {
    if (!report_lost_emulator()) box_of_kind(text, MESSAGE_ERROR);
}

// A request that reached no emulator means it has gone, which is the cause of whatever
// failed: the next error box says so, once for all the requests that went unanswered.
void forget_lost_emulator() { screen_state.lost_reported = api_unanswered_count(); }

bool report_lost_emulator(uint32_t since) {
    uint32_t now = api_unanswered_count();
    if (since == UINT32_MAX) since = screen_state.lost_reported;
    if (now <= since) return false;
    bool shown = screen_state.lost_reported > since;   // already said during this key or line
    screen_state.lost_reported = now;
    if (shown) return true;
    box_of_kind("Talvane Does Not Answer -- Start It Again With talvane /W!", MESSAGE_ERROR);
    return true;
}
void end_box_text(const char* text) { box_of_kind(text, MESSAGE_END); }
void abort_box_text(const char* text) { box_of_kind(text, MESSAGE_ABORT); }
void warning_box_text(const char* text) { box_of_kind(text, MESSAGE_WARNING); }

// The title line and the key legend line of a window, and closing every window at the end.
void draw_border_line(const char* text, int16_t which) {
    const ScriptWindow& w = current_window();
    int width = w.width > SCREEN_COLS ? SCREEN_COLS : w.width;
    char line[SCREEN_COLS + 2];
    memset(line, 0xC4, static_cast<size_t>(width) + 1);
    line[width + 1] = '\0';
    size_t len = strlen(text);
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
    if (which == 1 && quiet_mode == 1) {
        con_gotoxy(74, 1);
        con_puts("Quiet");
    }
    if (which == 0) set_window_colors();
}

void close_all_windows() {
    while (nesting_level >= 0) close_window();
}
