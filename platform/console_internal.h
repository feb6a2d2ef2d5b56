// console_internal: what the console's own files share (the cell model, the code page
// table, the colour mapping, the terminal back end's hooks). Not for the programs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <signal.h>
#include <termios.h>

#include "platform/console.h"
#include "platform/keyboard_internal.h"

// The cell model. Positions are absolute and 0-based here.
struct ConsoleModel {
    Cell cells[SCREEN_ROWS][SCREEN_COLS];
    int left, top, right, bottom;  // active window, absolute, 1-based
    int cur_x, cur_y;              // cursor, window-relative, 1-based
    uint8_t attr;
    CursorShape shape;
};

// Blanks in light grey on black, whole-screen window, cursor home, underline cursor: the
// model is valid before console_open too, so stray calls never index outside it.
constexpr uint8_t CONSOLE_DEFAULT_ATTR = 0x07;
constexpr ConsoleModel console_initial_model() {
    ConsoleModel m{};
    for (auto& row : m.cells)
        for (Cell& c : row) c = Cell{' ', CONSOLE_DEFAULT_ATTR};
    m.left = 1;
    m.top = 1;
    m.right = SCREEN_COLS;
    m.bottom = SCREEN_ROWS;
    m.cur_x = 1;
    m.cur_y = 1;
    m.attr = CONSOLE_DEFAULT_ATTR;
    m.shape = CURSOR_UNDERLINE;
    return m;
}

// The terminal's capabilities, from its terminfo entry.
struct TermCaps {
    const char* smcup;
    const char* rmcup;
    const char* cup;
    const char* sgr0;
    const char* bold;
    const char* blink;
    const char* rev;
    const char* setaf;
    const char* setab;
    const char* civis;
    const char* cnorm;
    const char* clear;
    const char* smam;
    const char* rmam;
    const char* el;
    int colours;
    bool auto_margin;
    bool late_wrap;
    bool cursor_style;  // understands ESC [ n SP q
    bool bce;           // erasing fills with the current background colour
};

// The terminal back end's state (console_term.cpp); the flags its signal handlers set stay
// beside them.
struct TermState {
    bool term_open = false;
    bool suspended = false;
    bool lost = false;
    bool utf8 = false;
    bool bios = false;
    bool too_small = false;
    int in_fd = -1, out_fd = -1;
    bool own_fd = false;      // opened /dev/tty ourselves
    termios saved_termios;    // the modes found at open: the only modes ever given back
    TermCaps caps;
    uint64_t bytes = 0;
    // What the terminal shows at present, as far as we have told it.
    bool dirty[SCREEN_ROWS][SCREEN_COLS];
    bool any_dirty = false;
    bool cursor_dirty = false;
    int sent_attr = -1;       // -1: unknown, send in full
    int sent_shape = -1;      // -1: unknown
    bool sent_style = false;
    char out[16384];
    size_t out_len = 0;
    int64_t shown_at = 0;     // CLOCK_MONOTONIC of the last flush
    bool frame_held = false;  // changes wait for the next frame
    // The handlers found at open, given back at close.
    struct sigaction saved_winch, saved_tstp, saved_cont;
    // What gives the terminal back after a crash: the same controls as leave_screen, kept
    // ready in a plain buffer so that a signal handler only has to write it.
    char emergency[512];
    size_t emergency_len = 0;
};

// The keyboard's state (keyboard_*.cpp): the queue of decoded keys, the bytes that wait to
// be decoded, the program's abort hook; the pending signal stays with its handler.
struct KeyboardState {
    KeyEvent queue[KEY_QUEUE_SIZE];
    bool paste_taken = false;   // a text field reads pasted text
    bool last_pasted = false;
    int head = 0, count = 0;
    int16_t headless_shift = 0;
    KeyboardAbortHook hook = nullptr;
    uint8_t pending[256];
    size_t pending_len = 0;
    long long pending_since = 0;   // ms, when undecoded bytes started waiting
    bool in_paste = false;         // between the markers of a bracketed paste
    long long last_input = 0;      // ms, when the terminal last sent something
    bool utf8_input = true;
    bool aborting = false;         // the abort without a hook is under way (it runs once)
};

// The console's state, one record: the cell model, whether it is open and on which back
// end, the terminal back end's state, the keyboard's, the beeps sounded (speaker.cpp).
struct ConsoleState {
    ConsoleModel model = console_initial_model();
    bool open = false;
    ConsoleBackend backend = CONSOLE_HEADLESS;
    TermState term;
    KeyboardState keys;
    int beeps = 0;
};
extern ConsoleState console_state;
inline ConsoleModel& con_model = console_state.model;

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
