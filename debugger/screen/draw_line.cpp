// One script line on one row of the page: read again from the script stream at its
// recorded start, drawn as a block of cells in the attribute of its kind (ordinary,
// breakpoint, next to execute).
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/screen/page.h"
#include "debugger/screen/screen.h"

constexpr int FIRST_USER_SLOT = 1;
constexpr int LAST_USER_SLOT = BREAKPOINT_SLOTS - 1;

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
    // A buffer of its own: a box shown in the middle of a command may redraw the page while
    // the command still reads line_buffer.
    char text[LINE_BUFFER_SIZE];
    memset(text, 0, sizeof text);
    int32_t length = 0;
    if (w.file && w.line_ptr_array && line >= 0 && line <= w.last_line) {
        if (fseeko(w.file, static_cast<off_t>(w.line_ptr_array[line]), SEEK_SET) != 0)
            exit_debugger("Fsetpos Failure!");
        read_text_line(w.file, text, LINE_READ_MAX);
        length = static_cast<int32_t>(strnlen(text, LINE_READ_MAX));
    }
    int16_t width = w.width > SCREEN_COLS ? SCREEN_COLS : w.width;
    if (length > width) length = width;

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
