// The prompt band: three full-width rows (a title, the edit field, a hint) that ask for one
// line of text, or in mode 0 only show one.
#include <cstdlib>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/screen/boxes.h"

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
