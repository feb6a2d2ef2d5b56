// The prompt band that asks for one line of text, and its line editor.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"

// The prompt band: three full-width rows (a title, the edit field, a hint) that ask for one
// line of text, or in mode 0 only show one.
constexpr int BAND_ROWS = 3;
constexpr uint8_t BAND_EDGE = 0xCD;   // double line
constexpr uint8_t FIELD_FILL = 0xB0;  // light shade
static const char* const BAND_NO_MEMORY = "Unable to allocate memory to save text under window!";

// The band's top screen row, from the current window's height.
static BoxRect band_rect() {
    BoxRect r = place_box(SCREEN_COLS, false);
    return BoxRect{1, r.top, SCREEN_COLS, static_cast<int16_t>(r.top + BAND_ROWS - 1)};
}

// A band edge: double line with the text centred on it.
static void draw_band_edge(int row, const char* text) {
    char edge[SCREEN_COLS + 1];
    memset(edge, BAND_EDGE, SCREEN_COLS);
    edge[SCREEN_COLS] = '\0';
    con_gotoxy(1, row);
    con_puts(edge);
    size_t len = strnlen(text, SCREEN_COLS);
    if (len == 0) return;
    con_gotoxy((SCREEN_COLS - 1 - static_cast<int>(len)) / 2 + 1, row);
    con_printf("%.*s", static_cast<int>(len), text);
}

Cell* open_prompt_band(const char* title, const char* hint) {
    con_set_cursor_shape(CURSOR_HIDDEN);
    BoxRect r = band_rect();
    Cell* saved = save_box_cells(r, BAND_NO_MEMORY);
    open_box_window(r);
    draw_band_edge(1, title);
    draw_band_edge(3, hint);
    return saved;
}

void draw_edit_field(const char* text) {
    TextInfo t;
    con_gettextinfo(&t);
    Cell cells[SCREEN_COLS];
    size_t len = strnlen(text, SCREEN_COLS);
    for (size_t i = 0; i < SCREEN_COLS; ++i) {
        cells[i].ch = i < len ? static_cast<uint8_t>(text[i]) : FIELD_FILL;
        cells[i].attr = t.attr;
    }
    int y = t.top + 1;
    con_puttext(t.left, y, t.left + SCREEN_COLS - 1, y, cells);
}

void close_prompt_band(Cell* saved) {
    BoxRect r = band_rect();
    activate_current_window();
    restore_box_cells(r, saved);
    if (windows && nesting_level >= 0)
        con_gotoxy(current_window().cursor_x, current_window().cursor_y);
    con_set_cursor_shape(CURSOR_BLOCK);
}

int16_t prompt_box(const char* initial, char* result, int16_t mode, const char* title,
                   const char* hint) {
    Cell* saved = open_prompt_band(title, hint);
    draw_edit_field(initial);
    int16_t r = 1;
    if (mode == 1 || mode == 2) {
        r = edit_field(initial, result);
    } else {
        KeyCode key = 0;
        read_key(&key);
    }
    close_prompt_band(saved);
    return r;
}

// The line editor of the prompt band: at most 80 characters, overwrite and insert modes,
// the cursor keys, Delete; every key it does not take beeps and changes nothing.
constexpr int FIELD_MAX = 80;
constexpr int16_t CTRL_HELD = 4;   // shift-state bit of the Ctrl keys

struct EditState {
    char text[FIELD_MAX + 1];
    int c;            // cursor column, 1 to 81; the character under it is text[c - 1]
    bool insert;
};

enum EditOutcome { EDIT_GO_ON, EDIT_BEEP, EDIT_ESC, EDIT_ENTER };

// The shift state that goes with the next key: polled while no key is waiting, and read
// once more when one waits, so that the value is the one of that key.
static int16_t shift_for_next_key() {
    while (!key_waiting()) {
        if (console_backend() != CONSOLE_TERMINAL) break;   // headless keys come queued
        shift_state();
    }
    return shift_state();
}

static bool function_key(KeyCode k) {
    return (k >= KEY_F1 && k <= KEY_F10) || (k >= KEY_SHIFT_F1 && k <= KEY_ALT_F1 + 9) ||
           (k >= KEY_F11 && k <= KEY_F11 + 7);
}

// A character at the cursor, in insert or overwrite mode; a beep when it does not fit.
static EditOutcome insert_char(EditState& s, KeyCode k) {
    int len = static_cast<int>(strlen(s.text));
    if (s.c > FIELD_MAX) return EDIT_BEEP;
    if (s.insert) {
        if (len >= FIELD_MAX) return EDIT_BEEP;
        memmove(s.text + s.c, s.text + s.c - 1, static_cast<size_t>(len - s.c + 2));
    }
    s.text[s.c - 1] = static_cast<char>(k);
    draw_edit_field(s.text);
    ++s.c;
    return EDIT_GO_ON;
}

// One key, by the first row of the editor's key table that matches. `plain` is true when
// Ctrl is not held and the key came with a scan code.
static EditOutcome edit_key(EditState& s, KeyCode k, int16_t no_scan, bool plain) {
    int len = static_cast<int>(strlen(s.text));
    if (k == KEY_ESC && plain) return EDIT_ESC;
    if (k == KEY_ENTER && plain) return EDIT_ENTER;
    if (k == KEY_RIGHT) {
        if (s.c >= FIELD_MAX || (s.text[s.c - 1] == '\0' && s.text[s.c] == '\0')) return EDIT_BEEP;
        ++s.c;
        return EDIT_GO_ON;
    }
    if ((k == KEY_BACKSPACE && plain) || k == KEY_LEFT) {
        if (s.c <= 1) return EDIT_BEEP;
        --s.c;
        return EDIT_GO_ON;
    }
    if (k == KEY_INSERT) {
        s.insert = !s.insert;
        con_set_cursor_shape(s.insert ? CURSOR_BLOCK : CURSOR_UNDERLINE);
        return EDIT_GO_ON;
    }
    if (k == KEY_DELETE) {
        if (s.c - 1 < len)
            memmove(s.text + s.c - 1, s.text + s.c, static_cast<size_t>(len - s.c + 1));
        draw_edit_field(s.text);
        return EDIT_GO_ON;
    }
    if (k == KEY_HOME) {
        s.c = 1;
        return EDIT_GO_ON;
    }
    if (k == KEY_END) {
        s.c = len == 0 ? 1 : len;
        return EDIT_GO_ON;
    }
    if (k == KEY_TAB && plain) return EDIT_BEEP;
    if (no_scan == 0 && (function_key(k) || k > 126)) return EDIT_BEEP;
    return insert_char(s, k);
}

int16_t edit_field(const char* initial, char* result) {
    EditState s;
    memset(&s, 0, sizeof s);
    snprintf(s.text, sizeof s.text, "%.*s", FIELD_MAX, initial);
    s.c = 1;
    con_set_cursor_shape(CURSOR_UNDERLINE);
    con_gotoxy(1, 2);
    // Pasted text is typed in as text, control characters included; what does not fit beeps
    // once a paste. Keys typed ahead are still dropped before every key wait.
    keyboard_take_paste(true);
    bool paste_beeped = false;
    for (;;) {
        discard_before_key_wait();
        int16_t shift = shift_for_next_key();
        KeyCode k = 0;
        int16_t no_scan = read_key(&k);
        bool pasted = key_was_pasted();
        bool plain = (shift & CTRL_HELD) == 0 && no_scan == 0;
        int before = s.c;
        EditOutcome outcome = pasted ? insert_char(s, k) : edit_key(s, k, no_scan, plain);
        if (outcome == EDIT_BEEP && pasted && paste_beeped) outcome = EDIT_GO_ON;
        paste_beeped = pasted && (paste_beeped || outcome == EDIT_BEEP);
        switch (outcome) {
            case EDIT_ESC:
                keyboard_take_paste(false);
                con_set_cursor_shape(CURSOR_BLOCK);
                return 1;
            case EDIT_ENTER:
                keyboard_take_paste(false);
                memcpy(result, s.text, sizeof s.text);
                con_set_cursor_shape(CURSOR_BLOCK);
                return 0;
            case EDIT_BEEP:
                beep();
                break;
            case EDIT_GO_ON:
                if (s.c != before) con_gotoxy(s.c, 2);
                break;
        }
    }
}
