// The page view: the script lines of the current window, one line drawn, paging, the arrow keys
// and the status fields of the title line.
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/screen/page.h"
#include "debugger/screen/screen.h"

// The page view: the script lines of the current window on its page rows (page.h), kept up
// to date with the line that executes next.

const char* const KEY_LEGEND =
    "f1=Help f2=Get/Set f3=Find f4=Break f5=Skipto f6=Terminal f7=Step f8=Exit f9=Run";

int16_t display_length(const ScriptWindow& w, int32_t line) {
    if (line < 0 || line > w.last_line) return 1;
    return w.line_length_array[line];
}

bool last_line_on_page(const ScriptWindow& w) {
    return w.page_top <= w.last_line && w.last_line <= w.page_bottom;
}

static void draw_line_text(int16_t row, int32_t line, const char* text);

// The page's lines, read again from the script in one read and drawn on their rows.
int32_t draw_page_lines(const ScriptWindow& w) {
    int16_t width = w.width > SCREEN_COLS ? SCREEN_COLS : w.width;
    int32_t rows = page_last_row(w) - PAGE_FIRST_ROW + 1;
    if (rows > SCREEN_ROWS) rows = SCREEN_ROWS;
    int32_t count = w.last_line - w.page_top + 1 < rows ? w.last_line - w.page_top + 1 : rows;
    if (count <= 0) return w.page_top - 1;
    char texts[SCREEN_ROWS][SCREEN_COLS + 1];
    read_line_texts(w, w.page_top, count, texts[0], sizeof texts[0], width);
    for (int32_t k = 0; k < count; ++k)
        draw_line_text(static_cast<int16_t>(PAGE_FIRST_ROW + k), w.page_top + k, texts[k]);
    return w.page_top + count - 1;
}

// The page drawn again: its lines, and the rows below the script's end cleared.
static void redraw_page() {
    const ScriptWindow& w = current_window();
    con_set_cursor_shape(CURSOR_HIDDEN);
    int32_t last = draw_page_lines(w);
    for (int32_t row = page_row_of(w, last) + 1; row <= page_last_row(w); ++row) {
        con_gotoxy(1, static_cast<int>(row));
        con_clreol();
    }
    con_gotoxy(w.cursor_x, w.cursor_y);
    con_set_cursor_shape(CURSOR_BLOCK);
}

// A step redraws the page from the script: only the rows whose cells changed reach the
// terminal.
void follow_exec_line() {
    if (suppress_redraw == 1 || !windows || nesting_level < 0) return;
    ScriptWindow& w = current_window();
    con_set_cursor_shape(CURSOR_HIDDEN);
    bool fits = w.last_line < page_lines(w);
    if (!fits && !(w.page_top <= w.exec_line && w.exec_line < w.page_bottom)) {
        w.page_top = w.exec_line - 1 < 0 ? 0 : w.exec_line - 1;
        w.page_bottom = w.page_top + page_step(w);
    }
    int16_t row = static_cast<int16_t>(page_row_of(w, w.exec_line));
    redraw_page();
    w.cursor_x = 1;
    w.cursor_y = row;
    con_gotoxy(1, row);
    update_status_line();
    con_set_cursor_shape(CURSOR_BLOCK);
}

void draw_page() {
    redraw_page();
}

void clear_page() {
    const ScriptWindow& w = current_window();
    con_set_cursor_shape(CURSOR_HIDDEN);
    for (int row = PAGE_FIRST_ROW; row <= page_last_row(w); ++row) {
        con_gotoxy(1, row);
        con_clreol();
    }
    con_gotoxy(1, PAGE_FIRST_ROW);
    con_set_cursor_shape(CURSOR_BLOCK);
}

// The attribute of `line`: the window's colours, blinking for a user breakpoint, inverted
// (without blink) for the line that executes next.
static uint8_t line_attr(const ScriptWindow& w, int32_t line) {
    con_textcolor(w.text_color);
    con_textbackground(w.back_color);
    for (int s = FIRST_USER_SLOT; s <= LAST_USER_SLOT; ++s)
        if (breakpoint_matches(s, line)) {
            con_textcolor(w.text_color + 128);
            con_textbackground(w.back_color + 128);
            break;
        }
    if (line == w.exec_line) {
        con_textcolor(w.back_color);
        con_textbackground(w.text_color);
    }
    return con_get_attr();
}

// One script line on one row of the page, drawn as a block of cells in the attribute of its
// kind (ordinary, breakpoint, next to execute); `text` is at most the window's width long.
static void draw_line_text(int16_t row, int32_t line, const char* text) {
    const ScriptWindow& w = current_window();
    int16_t width = w.width > SCREEN_COLS ? SCREEN_COLS : w.width;
    int length = static_cast<int>(strnlen(text, static_cast<size_t>(width)));
    uint8_t attr = line_attr(w, line);
    Cell cells[SCREEN_COLS];
    for (int i = 0; i < width; ++i) {
        cells[i].ch = i < length ? static_cast<uint8_t>(text[i]) : ' ';
        cells[i].attr = attr;
    }
    int y = w.top + row - 1;
    con_puttext(w.left, y, w.left + width - 1, y, cells);
    con_textcolor(w.text_color);
    con_textbackground(w.back_color);
}

// The line read again from the script (a buffer of its own: a box shown in the middle of a
// command may redraw while the command still reads line_buffer).
void draw_script_line(int16_t row, int32_t line) {
    const ScriptWindow& w = current_window();
    int16_t width = w.width > SCREEN_COLS ? SCREEN_COLS : w.width;
    char text[SCREEN_COLS + 1];
    read_line_text(w, line, text, width);
    draw_line_text(row, line, text);
}

// Paging: the next and the previous page of the current window (PgDn, PgUp, and the
// cursor keys when they leave the page). Consecutive pages share one line. A window just
// opened shows its first page whatever the last line's place (first_page).
void first_page() {
    screen_state.first_page_pending = 1;
    next_page();
}

void next_page() {
    ScriptWindow& w = current_window();
    con_set_cursor_shape(CURSOR_HIDDEN);
    if (screen_state.first_page_pending == 1) {
        screen_state.first_page_pending = 0;
    } else if (last_line_on_page(w)) {
        beep();
        con_set_cursor_shape(CURSOR_BLOCK);
        return;
    }
    clear_page();
    if (w.page_bottom == 0)
        w.page_top = 0;
    else
        w.page_top = w.page_top + page_step(w);
    int32_t last = draw_page_lines(w);
    w.page_bottom = last >= w.last_line ? w.last_line : last;
    con_gotoxy(w.cursor_x, w.cursor_y);
    con_set_cursor_shape(CURSOR_BLOCK);
}

void previous_page() {
    ScriptWindow& w = current_window();
    con_set_cursor_shape(CURSOR_HIDDEN);
    if (w.page_top == 0) {
        beep();
        con_set_cursor_shape(CURSOR_BLOCK);
        return;
    }
    clear_page();
    w.page_bottom = w.page_top;
    w.page_top = w.page_top - page_step(w);
    if (w.page_top < 0) {
        w.page_top = 0;
        w.page_bottom = page_step(w);
    }
    int32_t last = draw_page_lines(w);
    if (last >= w.last_line) w.page_bottom = w.last_line;
    con_gotoxy(w.cursor_x, w.cursor_y);
    con_set_cursor_shape(CURSOR_BLOCK);
}

// The arrow keys: the cursor moves over the page, wraps at line ends and pages when it
// leaves the page; moves against either end of the script beep.
void cursor_right() {
    ScriptWindow& w = current_window();
    int16_t len = display_length(w, w.cursor_line);
    if (w.cursor_x + 1 <= len) {
        ++w.cursor_x;
        con_gotoxy(w.cursor_x, w.cursor_y);
    } else if (last_line_on_page(w) && w.cursor_y == page_last_row(w)) {
        beep();
    } else {
        w.cursor_x = 1;
        cursor_down();
    }
}

void cursor_left() {
    ScriptWindow& w = current_window();
    int16_t prev = 1;
    if (w.cursor_line <= w.last_line)
        prev = display_length(w, w.cursor_line - 1);
    else if (w.cursor_line == w.last_line + 1)
        prev = display_length(w, w.last_line);
    if (w.cursor_x - 1 >= 1) {
        --w.cursor_x;
        con_gotoxy(w.cursor_x, w.cursor_y);
    } else if (w.page_top == 0 && w.cursor_y == PAGE_FIRST_ROW) {
        beep();
    } else {
        w.cursor_x = prev;
        cursor_up();
    }
}

void cursor_up() {
    ScriptWindow& w = current_window();
    if (w.cursor_y - 1 >= PAGE_FIRST_ROW) {
        --w.cursor_y;
    } else if (w.page_top != 0) {
        previous_page();
        w.cursor_y = static_cast<int16_t>(page_row_of(w, w.cursor_line - 1));
    } else {
        beep();
        return;
    }
    con_gotoxy(w.cursor_x, w.cursor_y);
}

void cursor_down() {
    ScriptWindow& w = current_window();
    if (w.cursor_y + 1 <= page_last_row(w)) {
        ++w.cursor_y;
    } else if (!last_line_on_page(w)) {
        next_page();
        w.cursor_y = PAGE_FIRST_ROW + 1;   // the first row repeats the shared line
    } else {
        beep();
        return;
    }
    con_gotoxy(w.cursor_x, w.cursor_y);
}

// The status fields of the title line (the cursor's line number and the quiet marker), and
// the clamping of the cursor column to the line under the cursor.
void update_status_line() {
    ScriptWindow& w = current_window();
    con_set_cursor_shape(CURSOR_HIDDEN);
    w.cursor_line = page_line_at(w, w.cursor_y);
    int x = con_wherex();
    int y = con_wherey();
    if (w.cursor_line > w.last_line)
        x = 1;
    else if (display_length(w, w.cursor_line) < x)
        x = display_length(w, w.cursor_line);
    if (x == 0) x = 1;
    w.cursor_x = static_cast<int16_t>(x);
    set_window_colors();
    con_gotoxy(2, 1);
    con_printf("Line %04d", static_cast<int>(w.cursor_line + 1));
    con_gotoxy(74, 1);
    con_puts(quiet_mode == 1 ? "Quiet" : ".....");
    con_gotoxy(x, y);
    con_set_cursor_shape(CURSOR_BLOCK);
}

void cursor_to_line_end() {
    ScriptWindow& w = current_window();
    int16_t x = w.cursor_line > w.last_line ? 1 : display_length(w, w.cursor_line);
    con_gotoxy(x, w.cursor_y);
    w.cursor_x = x;
}
