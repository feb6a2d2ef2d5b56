// console_internal: what the console's own files share (the cell model, the code page
// table, the colour mapping, the terminal back end's hooks). Not for the programs.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/console.h"

// The cell model. Positions are absolute and 0-based here.
struct ConsoleModel {
    Cell cells[SCREEN_ROWS][SCREEN_COLS];
    int left, top, right, bottom;  // active window, absolute, 1-based
    int cur_x, cur_y;              // cursor, window-relative, 1-based
    uint8_t attr;
    CursorShape shape;
};
extern ConsoleModel con_model;

// Back to the start state: blanks in light grey on black, whole-screen window, cursor
// home, underline cursor.
void console_model_reset();

// The terminal back end behind console_open and friends.
bool console_term_open(char* error, size_t error_size);
void console_term_close();
void console_term_emergency_restore();
void console_term_suspend();
void console_term_lend();
void console_term_resume();
void console_term_flush();
void console_term_flush_frame();
void console_term_flush_held();
void console_term_redraw();
void console_term_set_bios(int on);
// ISIG in the modes saved when the terminal was opened; -1 when it is not open.
int console_term_start_isig();
uint64_t console_term_bytes();
// Called by the keyboard while it waits: handles a pending resize.
void console_term_poll_resize();
// Called by the keyboard while it waits: a pending SIGTSTP stops the job, a SIGCONT takes
// the terminal again and repaints.
void console_term_job_control();
void console_term_stop_job();

// Terminal back end hooks, called by the model after every change; they do nothing unless
// the terminal back end is open.
void console_term_touch(int x, int y);  // absolute, 0-based
void console_term_cursor_moved();
void console_term_shape_changed();

// Code page 437: an ASCII stand-in for terminals without UTF-8 (the Unicode mapping both
// ways is in console.h).
char cp437_to_ascii(uint8_t ch);

// PC colour number (0-7) to the ANSI / curses colour number.
int pc_to_ansi_colour(int pc);

// The terminal the back end uses: standard output when standard input and output are one,
// else /dev/tty opened with `flags` (*opened true: the caller closes it); -1 when there is
// none.
int console_term_pick_fd(int flags, bool* opened);
// The terminal's output descriptor while the terminal back end is open (else -1); the
// keyboard and the speaker use it.
int console_term_out_fd();
int console_term_in_fd();
// Counts bytes written to the terminal outside curses (bell, cursor-style controls).
void console_term_write_raw(const char* bytes, size_t len);
