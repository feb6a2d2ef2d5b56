// console_model: the 80 x 25 cell grid behind both back ends. Text output, the active
// window, the attribute, clearing, rectangle copies and the cursor state live here; the
// terminal back end is told about every change through its touch hooks.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/console_internal.h"

ConsoleState console_state;

namespace {

bool in_screen(int x, int y) {
    return x >= 1 && x <= SCREEN_COLS && y >= 1 && y <= SCREEN_ROWS;
}

bool valid_rect(int left, int top, int right, int bottom) {
    return in_screen(left, top) && in_screen(right, bottom) && left <= right && top <= bottom;
}

int window_width() { return con_model.right - con_model.left + 1; }
int window_height() { return con_model.bottom - con_model.top + 1; }

void set_cell(int ax, int ay, uint8_t ch, uint8_t attr) {  // absolute, 1-based
    Cell& c = con_model.cells[ay - 1][ax - 1];
    if (c.ch == ch && c.attr == attr) return;
    c.ch = ch;
    c.attr = attr;
    console_term_touch(ax - 1, ay - 1);
}

}  // namespace

void console_model_reset() { con_model = console_initial_model(); }

// Like the PC's window(): a rectangle that does not fit the screen is ignored; a valid one
// becomes active and the cursor goes to its top-left corner.
void con_window(int left, int top, int right, int bottom) {
    if (!valid_rect(left, top, right, bottom)) return;
    con_model.left = left;
    con_model.top = top;
    con_model.right = right;
    con_model.bottom = bottom;
    con_model.cur_x = 1;
    con_model.cur_y = 1;
    console_term_cursor_moved();
}

void con_textattr(uint8_t attr) { con_model.attr = attr; }

void con_textcolor(int color) {
    con_model.attr = static_cast<uint8_t>((con_model.attr & 0x70) | (color & 0x8F));
}

void con_textbackground(int color) {
    con_model.attr = static_cast<uint8_t>((con_model.attr & 0x8F) | ((color & 0x07) << 4));
}

uint8_t con_get_attr() { return con_model.attr; }

void con_gotoxy(int x, int y) {
    if (x < 1 || y < 1 || x > window_width() || y > window_height()) return;
    con_model.cur_x = x;
    con_model.cur_y = y;
    console_term_cursor_moved();
}

int con_wherex() { return con_model.cur_x; }
int con_wherey() { return con_model.cur_y; }

// Every byte is a glyph (control codes included): the programs write single-row texts and
// show control characters of script lines as their PC glyphs. Past the right edge the
// cursor goes back to column 1 of the same row; nothing ever scrolls.
void con_putch(uint8_t ch) {
    set_cell(con_model.left + con_model.cur_x - 1, con_model.top + con_model.cur_y - 1, ch,
             con_model.attr);
    con_model.cur_x++;
    if (con_model.cur_x > window_width()) con_model.cur_x = 1;
    console_term_cursor_moved();
}

void con_puts(const char* text) {
    if (!text) return;
    for (const char* p = text; *p; ++p) con_putch(static_cast<uint8_t>(*p));
}

void con_printf(const char* format, ...) {
    if (!format) return;
    char buffer[512];  // far more than one screen row; longer output is cut
    va_list ap;
    va_start(ap, format);
    vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    con_puts(buffer);
}

void con_clrscr() {
    for (int y = con_model.top; y <= con_model.bottom; ++y)
        for (int x = con_model.left; x <= con_model.right; ++x) set_cell(x, y, ' ', con_model.attr);
    con_model.cur_x = 1;
    con_model.cur_y = 1;
    console_term_cursor_moved();
}

void con_clreol() {
    int y = con_model.top + con_model.cur_y - 1;
    for (int x = con_model.left + con_model.cur_x - 1; x <= con_model.right; ++x)
        set_cell(x, y, ' ', con_model.attr);
}

bool con_gettext(int left, int top, int right, int bottom, Cell* out) {
    if (!out || !valid_rect(left, top, right, bottom)) return false;
    size_t n = 0;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) out[n++] = con_model.cells[y - 1][x - 1];
    return true;
}

bool con_puttext(int left, int top, int right, int bottom, const Cell* cells) {
    if (!cells || !valid_rect(left, top, right, bottom)) return false;
    size_t n = 0;
    size_t width = static_cast<size_t>(right - left + 1);
    for (int y = top; y <= bottom; ++y) {
        // A row that already holds these cells changes nothing (a redrawn page, mostly).
        if (memcmp(&con_model.cells[y - 1][left - 1], cells + n, width * sizeof(Cell)) == 0) {
            n += width;
            continue;
        }
        for (int x = left; x <= right; ++x, ++n) set_cell(x, y, cells[n].ch, cells[n].attr);
    }
    return true;
}

void con_gettextinfo(TextInfo* info) {
    if (!info) return;
    info->left = static_cast<int16_t>(con_model.left);
    info->top = static_cast<int16_t>(con_model.top);
    info->right = static_cast<int16_t>(con_model.right);
    info->bottom = static_cast<int16_t>(con_model.bottom);
    info->attr = con_model.attr;
    info->cur_x = static_cast<int16_t>(con_model.cur_x);
    info->cur_y = static_cast<int16_t>(con_model.cur_y);
}

void con_set_cursor_shape(CursorShape shape) {
    if (shape != CURSOR_HIDDEN && shape != CURSOR_BLOCK && shape != CURSOR_UNDERLINE) return;
    if (con_model.shape == shape) return;
    con_model.shape = shape;
    console_term_shape_changed();
}

CursorShape con_get_cursor_shape() { return con_model.shape; }

void con_get_cursor_scanlines(uint8_t* start, uint8_t* end) {
    uint8_t s = 6, e = 7;
    if (con_model.shape == CURSOR_HIDDEN) {
        s = 0x20;
        e = 0;
    } else if (con_model.shape == CURSOR_BLOCK) {
        s = 0;
    }
    if (start) *start = s;
    if (end) *end = e;
}

// The BIOS hides the cursor when bit 5 of the start line is set or the start lies below the
// end; otherwise a cursor that starts in the upper half of the 8-line cell is closest to the
// block, one that starts lower to the underline.
void con_set_cursor_scanlines(uint8_t start, uint8_t end) {
    if ((start & 0x20) || (start & 0x1F) > (end & 0x1F))
        con_set_cursor_shape(CURSOR_HIDDEN);
    else if ((start & 0x1F) < 4)
        con_set_cursor_shape(CURSOR_BLOCK);
    else
        con_set_cursor_shape(CURSOR_UNDERLINE);
}

Cell con_cell(int x, int y) {
    if (!in_screen(x, y)) return Cell{0, 0};
    return con_model.cells[y - 1][x - 1];
}

void con_row_text(int y, char* out) {
    if (!out) return;
    if (y < 1 || y > SCREEN_ROWS) {
        out[0] = '\0';
        return;
    }
    // A 00h cell reads back as a blank, so the row stays one 80-character string.
    for (int x = 0; x < SCREEN_COLS; ++x) {
        uint8_t ch = con_model.cells[y - 1][x].ch;
        out[x] = static_cast<char>(ch ? ch : ' ');
    }
    out[SCREEN_COLS] = '\0';
}

void con_cursor_abs(int* x, int* y) {
    if (x) *x = con_model.left + con_model.cur_x - 1;
    if (y) *y = con_model.top + con_model.cur_y - 1;
}
