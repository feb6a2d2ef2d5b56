// console_probe: a tiny program for the terminal tests. It opens the terminal back end,
// draws coloured cells and code page 437 glyphs, then logs every key it reads (code,
// no_scan, Ctrl flag) to the file named by its first argument until it reads 'q'.
// A second argument "bios" selects BIOS output. The key 's' leaves the terminal to a
// shell command (which records the modes it finds in LOG.shell) and takes it back.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/speaker.h"

namespace {

const char* g_log = nullptr;

void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_line(const char* format, ...) {
    FILE* f = fopen(g_log, "a");
    if (!f) return;
    va_list ap;
    va_start(ap, format);
    vfprintf(f, format, ap);
    va_end(ap);
    fputc('\n', f);
    fclose(f);
}

void on_abort(const char* reason) {
    console_close();
    log_line("ABORT %s", reason);
    exit(3);
}

void put(int x, int y, uint8_t attr, const char* text) {
    con_gotoxy(x, y);
    con_textattr(attr);
    con_puts(text);
}

void draw() {
    put(1, 1, 0x41, "A");  // blue on red
    put(2, 1, 0x36, "B");  // brown on cyan
    put(3, 1, 0x9E, "C");  // blinking yellow on blue
    put(4, 1, 0x70, "D");  // black on light grey
    put(1, 3, 0x07, "\xda\xc4\xc4\xc4\xc4\xbf");
    put(1, 4, 0x07, "\xb3\xb0\xb1\xb2\x01\xb3");
    put(1, 5, 0x07, "\xc0\xc4\xc4\xc4\xc4\xd9");
    put(80, 25, 0x07, "*");  // the bottom-right cell must not scroll the screen
    con_set_cursor_shape(CURSOR_BLOCK);
    con_window(1, 7, 80, 7);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: console_probe LOG [bios]\n");
        return 2;
    }
    g_log = argv[1];
    char err[256];
    if (!console_open(CONSOLE_TERMINAL, err, sizeof err)) {
        fprintf(stderr, "console_probe: %s\n", err);
        log_line("ERROR %s", err);
        return 2;
    }
    if (argc > 2 && strcmp(argv[2], "bios") == 0) console_set_bios_output(1);
    keyboard_catch_signals();
    keyboard_set_abort_hook(on_abort);
    draw();
    console_flush();
    log_line("READY");
    for (;;) {
        int16_t shift = 0;
        while (!key_waiting()) shift = shift_state();
        shift = shift_state();
        KeyCode code = 0;
        int16_t no_scan = read_key(&code);
        log_line("KEY %d %d %d", code, no_scan, shift & 4 ? 1 : 0);
        con_clrscr();
        con_printf("KEY %d %d %d", code, no_scan, shift & 4 ? 1 : 0);
        if (code == 'b') {
            speaker_beep();
            log_line("BEEPS %d", speaker_beep_count());
        }
        if (code == 's') {
            console_suspend();
            char cmd[600];
            snprintf(cmd, sizeof cmd, "echo INSHELL; stty -a > '%s.shell'", g_log);
            int rc = system(cmd);
            console_resume();
            log_line("SHELL %d", rc);
        }
        if (code == 'q') break;
    }
    console_close();
    log_line("CLOSED %llu", static_cast<unsigned long long>(console_bytes_written()));
    return 0;
}
