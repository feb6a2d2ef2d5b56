// Reading script lines: the one line reader that indexing, execution and drawing share, so
// that a line is cut the same way everywhere, and the re-read of a line by its index.
#include <cstdio>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"

// Consumes the line end that follows (LF, CR LF or CR); returns the bytes consumed.
static int32_t take_line_end(FILE* file, int c) {
    if (c == '\n') return 1;
    if (c != '\r') return 0;
    int d = getc_unlocked(file);
    if (d == '\n') return 2;
    if (d != EOF) ungetc(d, file);
    return 1;
}

int32_t read_text_line(FILE* file, char* out, int max) {
    int32_t used = 0;
    int n = 0;
    for (;;) {
        int c = getc_unlocked(file);
        if (c == EOF) break;
        if (c == '\n' || c == '\r') {
            used += take_line_end(file, c);
            break;
        }
        ++used;
        out[n++] = static_cast<char>(c);
        if (n >= max) {
            int d = getc_unlocked(file);
            if (d == '\n' || d == '\r') used += take_line_end(file, d);
            else if (d != EOF) ungetc(d, file);
            break;
        }
    }
    out[n] = '\0';
    return used;
}

void read_script_line(ScriptWindow& w, int32_t line, int max) {
    if (max > LINE_READ_MAX) max = LINE_READ_MAX;
    memset(line_buffer, 0, static_cast<size_t>(max) + 1);
    if (!w.file || !w.line_ptr_array || line < 0 || line > w.last_line) return;
    if (fseeko(w.file, static_cast<off_t>(w.line_ptr_array[line]), SEEK_SET) != 0)
        exit_debugger("Fsetpos Failure!");
    read_text_line(w.file, line_buffer, max);
}
