// Script files: finding one, indexing its lines and labels, and reading a line again by its index.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/engine/words.h"
#include "platform/dos.h"

// Indexing a script: two passes over its stream record, per line, where it starts, its
// command class and its display length, and collect its labels. No text is kept.
constexpr uint64_t POSITION_LIMIT = UINT64_C(1) << 32;   // positions are 32-bit
constexpr int32_t LINE_COUNT_LIMIT = INT32_MAX - 16;

static void fail_with_name(const char* format, const char* name) {
    char text[400];
    snprintf(text, sizeof text, format, name);
    exit_debugger(text);
}

static uint64_t stream_size(FILE* file) {
    struct stat st;
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<uint64_t>(st.st_size);
}

// With option f the script is debugged from a scratch copy, so that it may be edited
// meanwhile; the copy takes the original's place as the window's stream.
static void make_scratch_copy(ScriptWindow& w) {
    FILE* scratch = dos_tmpfile();
    if (!scratch) exit_debugger("Unable to open scratch file!");
    if (stream_size(w.file) > dos_free_space()) {
        fclose(scratch);
        exit_debugger("Insufficient disk space for temporary file!");
    }
    rewind(w.file);
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, w.file)) > 0)
        if (fwrite(chunk, 1, n, scratch) != n) {
            fclose(scratch);
            exit_debugger("Insufficient disk space for temporary file!");
        }
    if (fflush(scratch) != 0) {
        fclose(scratch);
        exit_debugger("Insufficient disk space for temporary file!");
    }
    fclose(w.file);
    w.file = scratch;
}

static bool is_label(const char* line) {
    while (is_word_separator(*line)) ++line;
    return *line == ':';
}

static void add_label(ScriptWindow& w, const char* line, int32_t index, int32_t capacity) {
    if (w.last_label + 1 >= capacity) return;
    const char* p = line;
    while (is_word_separator(*p)) ++p;
    ++p;  // the colon
    ScriptLabel& label = w.label_array[++w.last_label];
    size_t n = 0;
    while (p[n] && !is_word_separator(p[n]) && n < LABEL_NAME_MAX) {
        label.name[n] = p[n];
        ++n;
    }
    label.name[n] = '\0';
    label.line = index;
}

template <typename T>
static T* reserve(int32_t count, const char* message) {
    T* p = static_cast<T*>(calloc(static_cast<size_t>(count), sizeof(T)));
    if (!p) exit_debugger(message);
    return p;
}

void load_script() {
    ScriptWindow& w = current_window();
    if (stream_size(w.file) >= POSITION_LIMIT)
        fail_with_name("File %s Is 4 GiB Or Larger - Cannot Be Processed!", w.file_name);
    if (opt_scratch) make_scratch_copy(w);

    // First pass: count the lines and the labels.
    rewind(w.file);
    w.last_line = -1;
    w.last_label = -1;
    int32_t labels = -1;
    uint64_t total = 0;
    int32_t used;
    while ((used = read_text_line(w.file, line_buffer, LINE_READ_MAX)) > 0) {
        total += static_cast<uint64_t>(used);
        if (total >= POSITION_LIMIT)
            fail_with_name("File %s Is 4 GiB Or Larger - Cannot Be Processed!", w.file_name);
        if (w.last_line >= LINE_COUNT_LIMIT)
            fail_with_name("File %s Has Too Many Lines - Cannot Be Processed!", w.file_name);
        ++w.last_line;
        if (is_label(line_buffer)) ++labels;
    }
    if (w.last_line == -1) fail_with_name("File %s Has Zero Bytes - Cannot Be Processed!", w.file_name);

    int32_t entries = w.last_line + 11;
    w.line_ptr_array = reserve<uint32_t>(entries, "Unable to allocate memory for window's line_ptr_array!");
    w.line_type_array = reserve<int16_t>(entries, "Unable to allocate memory for window's line_type_array!");
    w.line_length_array =
        reserve<int16_t>(entries, "Unable to allocate memory for window's line_length_array!");
    int32_t label_entries = labels + 11;
    if (labels >= 0)
        w.label_array = reserve<ScriptLabel>(label_entries, "Unable to allocate memory for window's label array!");

    // Second pass: positions, lengths, labels and classes.
    rewind(w.file);
    long start = ftell(w.file);
    if (start < 0) exit_debugger("Fgetpos Failure!");
    uint64_t position = static_cast<uint64_t>(start);
    w.line_ptr_array[0] = static_cast<uint32_t>(position);
    int32_t i = 0;
    while (i <= w.last_line && (used = read_text_line(w.file, line_buffer, LINE_READ_MAX)) > 0) {
        size_t length = strlen(line_buffer);
        if (length > static_cast<size_t>(w.width)) length = static_cast<size_t>(w.width);
        w.line_length_array[i] = static_cast<int16_t>(length == 0 ? 1 : length);
        if (labels >= 0 && is_label(line_buffer)) add_label(w, line_buffer, i, label_entries);
        w.line_type_array[i] = execute_line(1);
        position += static_cast<uint64_t>(used);
        if (position >= POSITION_LIMIT)
            fail_with_name("File %s Is 4 GiB Or Larger - Cannot Be Processed!", w.file_name);
        w.line_ptr_array[i + 1] = static_cast<uint32_t>(position);
        ++i;
    }
    // The file may have become shorter between the passes (it is not locked).
    if (i == 0) fail_with_name("File %s Has Zero Bytes - Cannot Be Processed!", w.file_name);
    w.last_line = i - 1;
}

// Reading script lines: the one line reader that indexing, execution and drawing share, so
// that a line is cut the same way everywhere, and the re-read of a line by its index.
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

void read_line_text(const ScriptWindow& w, int32_t line, char* out, int max) {
    if (max > LINE_READ_MAX) max = LINE_READ_MAX;
    memset(out, 0, static_cast<size_t>(max) + 1);
    if (!w.file || !w.line_ptr_array || line < 0 || line > w.last_line) return;
    if (fseeko(w.file, static_cast<off_t>(w.line_ptr_array[line]), SEEK_SET) != 0)
        exit_debugger("Fsetpos Failure!");
    read_text_line(w.file, out, max);
}

void read_script_line(ScriptWindow& w, int32_t line, int max) { read_line_text(w, line, line_buffer, max); }

// Finding a script file: as written, then in the start directory, in the directory that the
// emulator's own environment variable names (by its product code), and in the program's
// directory.
// Tries `dir` joined with `name`; a path that does not fit PATH_MAX_DOS is not tried.
static FILE* try_place(const char* dir, bool add_separator, const char* name, char* found) {
    char path[PATH_MAX_DOS + 8];
    size_t len = strlen(dir);
    bool ends = len > 0 && (dir[len - 1] == '/' || dir[len - 1] == '\\');
    int n = snprintf(path, sizeof path, "%s%s%s", dir, add_separator && !ends ? "/" : "", name);
    if (n < 0 || n >= PATH_MAX_DOS) return nullptr;
    FILE* f = dos_fopen(path, "r");
    if (f) memcpy(found, path, static_cast<size_t>(n) + 1);
    return f;
}

FILE* open_script(const char* name, char* found_path) {
    char wanted[LINE_BUFFER_SIZE];
    snprintf(wanted, sizeof wanted, "%s", name);   // found_path may be the same buffer
    if (wanted[0] == '\0') return nullptr;
    if (FILE* f = try_place("", false, wanted, found_path)) return f;
    if (FILE* f = try_place(start_directory, true, wanted, found_path)) return f;

    static const char* const products[][2] = {
        {"01", "TALVANE1"}, {"07", "TALVANE7"}, {"02", "TALVANE2"}, {"04", "TALVANE4"}};
    for (const auto& p : products) {
        if (version_block[1] != p[0][0] || version_block[2] != p[0][1]) continue;
        const char* dir = getenv(p[1]);
        if (dir)
            if (FILE* f = try_place(dir, true, wanted, found_path)) return f;
    }
    if (program_directory[0] != '\0')
        if (FILE* f = try_place(program_directory, false, wanted, found_path)) return f;
    return nullptr;
}
