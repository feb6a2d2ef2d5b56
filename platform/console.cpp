// console: opening and closing the console and choosing its back end. The headless back
// end is the bare cell model; the terminal one is in console_term.cpp.
#include <cstdio>

#include "platform/console_internal.h"
#include "platform/dos.h"

bool console_open(ConsoleBackend backend, char* error, size_t error_size) {
    if (error && error_size) error[0] = '\0';
    if (console_state.open) console_close();
    console_model_reset();
    if (backend == CONSOLE_TERMINAL) {
        if (!console_term_open(error, error_size)) return false;
    } else if (backend != CONSOLE_HEADLESS) {
        if (error && error_size) snprintf(error, error_size, "unknown console back end");
        return false;
    }
    console_state.backend = backend;
    console_state.open = true;
    return true;
}

void console_close() {
    if (!console_state.open) return;
    console_state.open = false;
    if (console_state.backend == CONSOLE_TERMINAL) console_term_close();
    console_state.backend = CONSOLE_HEADLESS;
}

void console_reset_state() {
    console_close();
    console_state = ConsoleState{};
}

bool console_is_open() { return console_state.open; }

ConsoleBackend console_backend() { return console_state.backend; }

static bool terminal_open() { return console_state.open && console_state.backend == CONSOLE_TERMINAL; }

// The calls that only the terminal back end acts on, and only while it is open: each
// console_NAME() calls console_term_NAME() then, and does nothing otherwise.
#define CONSOLE_TERMINAL_CALLS(X) \
    X(emergency_restore)          \
    X(suspend)                    \
    X(lend)                       \
    X(resume)                     \
    X(stop_job)                   \
    X(flush)                      \
    X(flush_frame)                \
    X(flush_held)                 \
    X(redraw)
#define CONSOLE_ON_TERMINAL(name) \
    void console_##name() {       \
        if (terminal_open()) console_term_##name(); \
    }
CONSOLE_TERMINAL_CALLS(CONSOLE_ON_TERMINAL)
#undef CONSOLE_ON_TERMINAL
#undef CONSOLE_TERMINAL_CALLS

void console_set_bios_output(int on) { console_term_set_bios(on); }

uint64_t console_bytes_written() { return console_term_bytes(); }

int console_break_checking() {
    int start = terminal_open() ? console_term_start_isig() : -1;
    return start >= 0 ? start : dos_get_break_checking();
}

void console_set_break_checking(int on) {
    if (terminal_open() && console_term_start_isig() >= 0) return;
    if (dos_get_break_checking() != (on ? 1 : 0)) dos_set_break_checking(on);
}
