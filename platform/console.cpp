// console: opening and closing the console and choosing its back end. The headless back
// end is the bare cell model; the terminal one is in console_term.cpp.
#include <cstdio>

#include "platform/console_internal.h"
#include "platform/dos.h"

namespace {
bool g_open = false;
ConsoleBackend g_backend = CONSOLE_HEADLESS;
}  // namespace

bool console_open(ConsoleBackend backend, char* error, size_t error_size) {
    if (error && error_size) error[0] = '\0';
    if (g_open) console_close();
    console_model_reset();
    if (backend == CONSOLE_TERMINAL) {
        if (!console_term_open(error, error_size)) return false;
    } else if (backend != CONSOLE_HEADLESS) {
        if (error && error_size) snprintf(error, error_size, "unknown console back end");
        return false;
    }
    g_backend = backend;
    g_open = true;
    return true;
}

void console_close() {
    if (!g_open) return;
    g_open = false;
    if (g_backend == CONSOLE_TERMINAL) console_term_close();
    g_backend = CONSOLE_HEADLESS;
}

bool console_is_open() { return g_open; }

void console_emergency_restore() {
    if (g_open && g_backend == CONSOLE_TERMINAL) console_term_emergency_restore();
}
ConsoleBackend console_backend() { return g_backend; }

void console_suspend() {
    if (g_open && g_backend == CONSOLE_TERMINAL) console_term_suspend();
}

void console_lend() {
    if (g_open && g_backend == CONSOLE_TERMINAL) console_term_lend();
}

void console_resume() {
    if (g_open && g_backend == CONSOLE_TERMINAL) console_term_resume();
}

void console_stop_job() {
    if (g_open && g_backend == CONSOLE_TERMINAL) console_term_stop_job();
}

void console_set_bios_output(int on) { console_term_set_bios(on); }

void console_flush() {
    if (g_open && g_backend == CONSOLE_TERMINAL) console_term_flush();
}

void console_flush_frame() {
    if (g_open && g_backend == CONSOLE_TERMINAL) console_term_flush_frame();
}

void console_flush_held() {
    if (g_open && g_backend == CONSOLE_TERMINAL) console_term_flush_held();
}

void console_redraw() {
    if (g_open && g_backend == CONSOLE_TERMINAL) console_term_redraw();
}

uint64_t console_bytes_written() { return console_term_bytes(); }

int console_break_checking() {
    int start = g_open && g_backend == CONSOLE_TERMINAL ? console_term_start_isig() : -1;
    return start >= 0 ? start : dos_get_break_checking();
}

void console_set_break_checking(int on) {
    if (g_open && g_backend == CONSOLE_TERMINAL && console_term_start_isig() >= 0) return;
    if (dos_get_break_checking() != (on ? 1 : 0)) dos_set_break_checking(on);
}
