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

int32_t draw_page_lines(const ScriptWindow& w) {
    int32_t line = w.page_top - 1;
    for (int16_t row = PAGE_FIRST_ROW; row <= page_last_row(w); ++row) {
        if (line + 1 > w.last_line) break;
        ++line;
        draw_script_line(row, line);
    }
    return line;
}

// The page from the kept texts of its lines where it still has them.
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

// A step redraws from the kept texts: only the rows whose attribute changed reach the
// terminal, and the script is read only when the page has moved.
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

// Every other redraw reads the page's lines from the script again.
void draw_page() {
    forget_page_text();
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

// One script line on one row of the page, drawn as a block of cells in the attribute of its
// kind (ordinary, breakpoint, next to execute). The texts of the page's lines are kept while
// the page stays where it is, so that a step redraws from memory; a line is read from the
// script at its recorded start when its page comes up.

namespace {

struct PageText {
    int level = -1;
    const FILE* file = nullptr;        // the window's stream and line index: another
    const uint32_t* index = nullptr;   // script, another page
    int32_t top = -1;
    int16_t width = 0;
    bool have[SCREEN_ROWS];
    uint8_t length[SCREEN_ROWS];
    char text[SCREEN_ROWS][SCREEN_COLS];
};
PageText page_text;

// Reads `line` of `w`, at most `width` characters of it, into `out`; returns its length.
int read_page_line(ScriptWindow& w, int32_t line, int16_t width, char* out) {
    if (!w.file || !w.line_ptr_array || line < 0 || line > w.last_line) return 0;
    // A buffer of its own: a box shown in the middle of a command may redraw the page while
    // the command still reads line_buffer.
    char text[LINE_BUFFER_SIZE];
    memset(text, 0, sizeof text);
    if (fseeko(w.file, static_cast<off_t>(w.line_ptr_array[line]), SEEK_SET) != 0)
        exit_debugger("Fsetpos Failure!");
    read_text_line(w.file, text, LINE_READ_MAX);
    int length = static_cast<int>(strnlen(text, LINE_READ_MAX));
    if (length > width) length = width;
    memcpy(out, text, static_cast<size_t>(length));
    return length;
}

// The text of `line` shown on page row `row`: kept when the row belongs to the page.
const char* page_line_text(ScriptWindow& w, int16_t row, int32_t line, int16_t width,
                           int* length, char* scratch) {
    int slot = row - PAGE_FIRST_ROW;
    if (slot < 0 || slot >= SCREEN_ROWS || page_line_at(w, row) != line) {
        *length = read_page_line(w, line, width, scratch);
        return scratch;
    }
    PageText& p = page_text;
    if (p.level != nesting_level || p.file != w.file || p.index != w.line_ptr_array ||
        p.top != w.page_top || p.width != width) {
        p.level = nesting_level;
        p.file = w.file;
        p.index = w.line_ptr_array;
        p.top = w.page_top;
        p.width = width;
        memset(p.have, 0, sizeof p.have);
    }
    if (!p.have[slot]) {
        p.length[slot] = static_cast<uint8_t>(read_page_line(w, line, width, p.text[slot]));
        p.have[slot] = true;
    }
    *length = p.length[slot];
    return p.text[slot];
}

}  // namespace

void forget_page_text() { page_text.level = -1; }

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

void draw_script_line(int16_t row, int32_t line) {
    ScriptWindow& w = current_window();
    int16_t width = w.width > SCREEN_COLS ? SCREEN_COLS : w.width;
    char scratch[SCREEN_COLS];
    int length = 0;
    const char* text = page_line_text(w, row, line, width, &length, scratch);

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

// Paging: the next and the previous page of the current window (PgDn, PgUp, and the
// cursor keys when they leave the page). Consecutive pages share one line. A window just
// opened shows its first page whatever the last line's place (first_page).
static int16_t first_page_pending = 0;

void first_page() {
    first_page_pending = 1;
    next_page();
}

void page_reset_state() {
    forget_page_text();
    first_page_pending = 0;
}

void next_page() {
    ScriptWindow& w = current_window();
    con_set_cursor_shape(CURSOR_HIDDEN);
    if (first_page_pending == 1) {
        first_page_pending = 0;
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
