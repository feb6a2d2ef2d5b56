// console: the PC text screen, 80 x 25 cells of a code page 437 character and an attribute.
//
// Turbo-C-like text-mode services over a cell model: an active window with 1-based relative
// positions, a current attribute (foreground bits 0-3, background bits 4-6, blink bit 7),
// output that wraps inside the window and never scrolls it, clearing, saving and restoring
// rectangles, the cursor position and shape. Two back ends: the terminal (ncursesw, the
// alternate screen) and headless (unit tests read every cell back).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int SCREEN_COLS = 80;
constexpr int SCREEN_ROWS = 25;

struct Cell {
    uint8_t ch;
    uint8_t attr;
};

// The state that boxes save and restore: active window, attribute, cursor (window-relative).
struct TextInfo {
    int16_t left, top, right, bottom;
    uint8_t attr;
    int16_t cur_x, cur_y;
};

enum CursorShape { CURSOR_HIDDEN, CURSOR_BLOCK, CURSOR_UNDERLINE };

enum ConsoleBackend { CONSOLE_HEADLESS, CONSOLE_TERMINAL };

// Opens the console. For the terminal back end, false with a message in `error` when the
// terminal cannot be used or is smaller than 80 x 25. The model starts all blanks in
// light grey on black, window = whole screen, underline cursor.
bool console_open(ConsoleBackend backend, char* error, size_t error_size);
// Gives the terminal back (leaves the alternate screen, restores modes). Safe to call twice.
void console_close();
// A new session: the console closed and its state (the model, the keyboard's queue and
// hook, the beeps counted) as in a fresh process.
void console_reset_state();
bool console_is_open();
// Gives the terminal back (normal screen, modes) from a signal handler after a crash:
// async-signal-safe, and does nothing when the terminal back end is not in use.
void console_emergency_restore();
ConsoleBackend console_backend();

// Leave the terminal to someone else (a shell, the emulator's screen) and take it back;
// console_resume redraws the whole screen from the model.
void console_suspend();
void console_resume();
// The same for the emulator's screen: while it has the terminal, SIGTSTP stops the job at
// once (the screen steps aside until the job is continued).
void console_lend();

// Ctrl-Break checking, which on a terminal is its interrupt keys (Ctrl-C, Ctrl-Z, Ctrl-\ as
// signals). While the terminal back end is open the console owns the terminal's modes: the
// state read is the one the program started with, and setting it changes nothing (raw mode
// keeps the keys as keys; closing gives the start modes back exactly). Otherwise both act on
// the terminal itself, which is written only when the state really changes.
int console_break_checking();
void console_set_break_checking(int on);

// Job control (Ctrl-Z): give the terminal back, stop the job, and when it is continued take
// the terminal again and repaint everything from the model. Nothing in headless mode.
void console_stop_job();

// Output path: 0 = changed cells sent at flush with the fewest bytes (default); 1 = each run
// of changed cells sent at flush with its position and its full attributes, relying on
// nothing the terminal was told before ("BIOS video").
void console_set_bios_output(int on);

// Send pending changes to the terminal (done by the keyboard before every wait).
void console_flush();
// Send pending changes when the screen was last sent a frame (20 ms) ago or more; else keep
// them for a later flush (the run loops, which redraw after every line).
void console_flush_frame();
// Sends the changes kept for a frame, if any: called while the program waits for something
// slow, so that an old screen does not stay up meanwhile.
void console_flush_held();
// Redraw everything from the model (terminal resized, screen damaged).
void console_redraw();

void con_window(int left, int top, int right, int bottom);  // absolute, 1-based
void con_textattr(uint8_t attr);
void con_textcolor(int color);       // color + 128 sets blink
void con_textbackground(int color);  // only the low three bits count
uint8_t con_get_attr();
void con_gotoxy(int x, int y);       // window-relative; ignored when outside
int con_wherex();
int con_wherey();
void con_putch(uint8_t ch);          // at the cursor; wraps to column 1 of the same row
void con_puts(const char* text);
void con_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void con_clrscr();                   // clear the window, cursor to (1,1)
void con_clreol();                   // clear from the cursor to the window's right edge
// Absolute rectangles; false when the rectangle lies outside the screen.
bool con_gettext(int left, int top, int right, int bottom, Cell* out);
bool con_puttext(int left, int top, int right, int bottom, const Cell* cells);
void con_gettextinfo(TextInfo* info);
void con_set_cursor_shape(CursorShape shape);
CursorShape con_get_cursor_shape();
// The BIOS view of the cursor shape: start and end scan lines (block 0/7, underline 6/7,
// hidden 32/0).
void con_get_cursor_scanlines(uint8_t* start, uint8_t* end);
void con_set_cursor_scanlines(uint8_t start, uint8_t end);

// Headless read-back (also valid for the terminal back end): absolute, 1-based.
Cell con_cell(int x, int y);
// Row `y` (1-based) as text, 80 characters of code page 437 bytes, NUL-terminated.
void con_row_text(int y, char* out /* at least 81 */);
// Absolute cursor position.
void con_cursor_abs(int* x, int* y);
// Bytes the terminal back end has written so far (for the benchmarks).
uint64_t console_bytes_written();

// Code page 437: the Unicode character of each code (00h is a blank), and the way back
// (-1 when there is none).
uint32_t cp437_to_unicode(uint8_t ch);
int unicode_to_cp437(uint32_t cp);
