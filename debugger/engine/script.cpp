// Script files: finding one, indexing its lines and labels, and reading a line again by its index.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/engine/keywords.h"
#include "debugger/engine/line_reader.h"
#include "debugger/engine/words.h"
#include "platform/dos.h"
#include "platform/regular_file.h"

// Indexing a script: one pass over the file in large reads records, per line, where it
// starts, its command class and its display length, and collects its labels; the arrays grow
// as the pass goes. No text is kept. Lines are cut exactly as read_text_line cuts them.
constexpr uint64_t POSITION_LIMIT = UINT64_C(1) << 32;   // positions are 32-bit
constexpr int32_t LINE_COUNT_LIMIT = INT32_MAX - 16;
constexpr int32_t SPARE_ENTRIES = 10;   // zero-filled entries after the last line and label
// The first reservation guesses 8 bytes a line from the file's size (pages that are never
// written cost nothing), capped so that a huge file does not reserve before it is read.
constexpr int32_t FIRST_GUESS_MAX = 1 << 22;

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

// The label whose word starts at `word` (its colon), `length` characters of text from there.
static void add_label(ScriptWindow& w, const char* word, size_t length, int32_t index) {
    ScriptLabel& label = w.label_array[++w.last_label];
    label_name(word, length, label.name, sizeof label.name);
    label.line = index;
}

// The index of a large script fills megabytes of fresh memory in one pass: in pages of 2 MiB
// the kernel takes a fault for each of those instead of one for every 4 KiB. So a large
// first reservation starts on such a page and asks for them (a hint; pages of the block
// that are never written still cost nothing). The block is freed and resized as any other.
constexpr size_t HUGE_PAGE = size_t{2} << 20;
constexpr size_t HUGE_PAGE_WORTH = 2 * HUGE_PAGE;

static void* huge_page_block(size_t bytes) {
    size_t rounded = (bytes + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    void* p = aligned_alloc(HUGE_PAGE, rounded);
    if (p) (void)madvise(p, rounded, MADV_HUGEPAGE);
    return p;
}

// Makes room for `count` entries of `*array` (which holds `*capacity`): doubles, and ends the
// program with `message` when memory runs out.
template <typename T>
static void reserve(T** array, int32_t* capacity, int32_t count, const char* message) {
    if (count <= *capacity) return;
    int64_t want = *capacity > 0 ? int64_t{*capacity} * 2 : 64;
    if (want < count) want = count;
    if (want > INT32_MAX) want = INT32_MAX;
    size_t bytes = static_cast<size_t>(want) * sizeof(T);
    void* p = *array || bytes < HUGE_PAGE_WORTH ? realloc(*array, bytes) : huge_page_block(bytes);
    if (!p) exit_debugger(message);
    *array = static_cast<T*>(p);
    *capacity = static_cast<int32_t>(want);
}

// Gives `*array` exactly `entries` entries, those from `used` on zero.
template <typename T>
static void finish(T** array, int32_t used, int32_t entries) {
    if (void* p = realloc(*array, static_cast<size_t>(entries) * sizeof(T))) *array = static_cast<T*>(p);
    memset(*array + used, 0, static_cast<size_t>(entries - used) * sizeof(T));
}

// Room in the three line arrays for `count` entries.
static void reserve_lines(ScriptWindow& w, int32_t* capacity, int32_t count) {
    int32_t c = *capacity;
    reserve(&w.line_ptr_array, &c, count, "Unable to allocate memory for window's line_ptr_array!");
    c = *capacity;
    reserve(&w.line_type_array, &c, count, "Unable to allocate memory for window's line_type_array!");
    c = *capacity;
    reserve(&w.line_length_array, &c, count,
            "Unable to allocate memory for window's line_length_array!");
    *capacity = c;
}

// The index reads through the shared line reader, in a buffer of its own: the record's,
// made at the first load of the session.
static line_reader::Buffer& index_buffer() {
    if (!dbg.view.index_buffer) dbg.view.index_buffer = new line_reader::Buffer();
    return *dbg.view.index_buffer;
}

void load_script() {
    ScriptWindow& w = current_window();
    if (stream_size(w.file) >= POSITION_LIMIT)
        fail_with_name("File %s Is 4 GiB Or Larger - Cannot Be Processed!", w.file_name);
    if (opt_scratch) make_scratch_copy(w);
    rewind(w.file);
    long start = ftell(w.file);
    if (start < 0) exit_debugger("Fgetpos Failure!");

    w.last_line = -1;
    w.last_label = -1;
    int32_t capacity = 0, label_capacity = 0;
    uint64_t guess = stream_size(w.file) / 8 + 1;
    int32_t first = guess > FIRST_GUESS_MAX ? FIRST_GUESS_MAX : static_cast<int32_t>(guess);
    line_reader::Buffer& buffer = index_buffer();
    line_reader::Reader r = line_reader::open(buffer, w.file, static_cast<uint64_t>(start));
    uint64_t position = static_cast<uint64_t>(start);
    const size_t width = static_cast<size_t>(w.width);
    int32_t i = -1;
    for (;;) {
        line_reader::fill(r);
        if (r.have == r.at) break;
        size_t stop = line_reader::stop(r);
        if (i + 2 + static_cast<int64_t>(stop - r.at) > capacity) {
            int64_t need = int64_t{i} + 2 + static_cast<int64_t>(stop - r.at);   // a line a byte at most
            if (need > LINE_COUNT_LIMIT + 2) need = LINE_COUNT_LIMIT + 2;
            reserve_lines(w, &capacity, capacity == 0 && need < first ? first : static_cast<int32_t>(need));
        }
        uint32_t* positions = w.line_ptr_array;
        int16_t* classes = w.line_type_array;
        int16_t* lengths = w.line_length_array;
        for (size_t at = r.at; at < stop;) {
            const char* p = r.buffer + at;
            size_t chars, length;
            size_t used = line_reader::take_line(r, at, &chars, &length);
            at += used;
            if (i >= LINE_COUNT_LIMIT)
                fail_with_name("File %s Has Too Many Lines - Cannot Be Processed!", w.file_name);
            ++i;
            // A NUL ends the line's text; the index still counts every byte.
            size_t shown = length > width ? width : length;
            lengths[i] = static_cast<int16_t>(shown == 0 ? 1 : shown);
            size_t rest = 0;
            int16_t c = keywords::line_class<true>(p, length, &rest);
            if (keywords::counts_toward_warnings(c)) count_text_warnings(c, p + rest, length - rest);
            classes[i] = c;
            if (c == CLASS_NONE) {
                size_t lead = 0;
                while (lead < length && is_word_separator(p[lead])) ++lead;
                if (lead < length && p[lead] == ':') {
                    reserve(&w.label_array, &label_capacity, w.last_label + 2,
                            "Unable to allocate memory for window's label array!");
                    add_label(w, p + lead, length - lead, i);
                }
            }
            positions[i] = static_cast<uint32_t>(position);
            position += used;
            if (position >= POSITION_LIMIT)
                fail_with_name("File %s Is 4 GiB Or Larger - Cannot Be Processed!", w.file_name);
        }
    }
    w.last_line = i;
    if (w.last_line == -1) fail_with_name("File %s Has Zero Bytes - Cannot Be Processed!", w.file_name);
    // Every array has last_line + 11 entries, the label array last_label + 11.
    w.line_ptr_array[w.last_line + 1] = static_cast<uint32_t>(position);
    int32_t entries = w.last_line + 1 + SPARE_ENTRIES;
    finish(&w.line_ptr_array, w.last_line + 2, entries);
    finish(&w.line_type_array, w.last_line + 1, entries);
    finish(&w.line_length_array, w.last_line + 1, entries);
    if (w.last_label >= 0) finish(&w.label_array, w.last_label + 1, w.last_label + 1 + SPARE_ENTRIES);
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

int32_t read_text_line(FILE* file, char* out, int max, int* length) {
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
    if (length) *length = n;
    return used;
}

// Lines are read from the file at their indexed starts every time they are asked for, with
// one pread for a run of neighbouring lines: no stream buffer serves bytes from before the
// script was rewritten (without option f the script itself may be edited while it is
// debugged). The index stays as it was built; each line is cut at its first LF or CR.
// An indexed line takes at most LINE_READ_MAX + 2 bytes, so LINE_SPAN_MAX lines fit the
// span's buffer (on the stack); a longer run whose bytes do not is read a line at a time.
constexpr size_t SPAN_BYTES = LINE_SPAN_MAX * (LINE_READ_MAX + 2);

static size_t read_span(const ScriptWindow& w, uint64_t from, size_t bytes, char* span_bytes) {
    ssize_t n;
    do n = pread(fileno(w.file), span_bytes, bytes, static_cast<off_t>(from));
    while (n < 0 && errno == EINTR);
    if (n < 0) exit_debugger("Fsetpos Failure!");
    return static_cast<size_t>(n);
}

void read_line_texts(const ScriptWindow& w, int32_t first, int32_t count, char* out, size_t stride, int max) {
    if (max > LINE_READ_MAX) max = LINE_READ_MAX;
    for (int32_t k = 0; k < count; ++k) memset(out + static_cast<size_t>(k) * stride, 0, static_cast<size_t>(max) + 1);
    if (!w.file || !w.line_ptr_array || first < 0 || first > w.last_line) return;
    if (count > w.last_line - first + 1) count = w.last_line - first + 1;
    uint64_t from = w.line_ptr_array[first];
    uint64_t bytes = count > 0 ? w.line_ptr_array[first + count - 1] - from + static_cast<uint64_t>(max) : 0;
    if (count > 1 && bytes > SPAN_BYTES) {
        for (int32_t k = 0; k < count; ++k) read_line_texts(w, first + k, 1, out + static_cast<size_t>(k) * stride, stride, max);
        return;
    }
    char span_bytes[SPAN_BYTES];
    size_t have = read_span(w, from, static_cast<size_t>(bytes), span_bytes);
    for (int32_t k = 0; k < count; ++k) {
        size_t at = w.line_ptr_array[first + k] - from;
        const char* p = span_bytes + at;
        size_t n = 0, limit = at < have ? have - at : 0;
        if (limit > static_cast<size_t>(max)) limit = static_cast<size_t>(max);
        while (n < limit && p[n] != '\n' && p[n] != '\r') ++n;
        memcpy(out + static_cast<size_t>(k) * stride, p, n);
    }
}

void read_line_text(const ScriptWindow& w, int32_t line, char* out, int max) { read_line_texts(w, line, 1, out, 0, max); }

void read_script_line(ScriptWindow& w, int32_t line, int max) { read_line_text(w, line, line_buffer, max); }

FILE* script_fopen(const char* path, RegularFileError* why) {
    char native[PATH_MAX_DOS + 8];
    RegularFileError reason = REGULAR_FILE_MISSING;
    FILE* f = nullptr;
    if (dos_map_path(path, native, sizeof native)) {
        int fd = regular_file_open(native, &reason);
        if (fd >= 0 && !(f = fdopen(fd, "r"))) {
            close(fd);
            reason = REGULAR_FILE_UNREADABLE;
        }
    }
    if (why) *why = reason;
    return f;
}

// Why the last open_script found nothing: "" when no place had the name, else the message of
// a file it found and refused.
const char* script_refusal() { return dbg.options.refusal; }

// Finding a script file: as written, then in the start directory, in the directory that the
// emulator's own environment variable names (by its product code), and in the program's
// directory. A place whose file is no regular file is passed over, and its message kept.
// A relative path is joined to the places' folder, so that no process-wide folder is needed.
std::string script_in_folder(const char* folder, const char* path) {
    bool relative = path[0] != '/' && path[0] != '\\' && !(isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':');
    if (!relative || folder[0] == '\0') return path;
    size_t len = strlen(folder);
    return std::string(folder) + (folder[len - 1] == '/' ? "" : "/") + path;
}

// Tries `dir` joined with `name`; a path that does not fit PATH_MAX_DOS is not tried.
static FILE* try_place(const ScriptPlaces& places, const char* dir, bool add_separator, const char* name,
                       std::string* found, std::string* refusal) {
    char path[PATH_MAX_DOS + 8];
    size_t len = strlen(dir);
    bool ends = len > 0 && (dir[len - 1] == '/' || dir[len - 1] == '\\');
    int n = snprintf(path, sizeof path, "%s%s%s", dir, add_separator && !ends ? "/" : "", name);
    if (n < 0 || n >= PATH_MAX_DOS) return nullptr;
    std::string opened = script_in_folder(places.folder, path);
    RegularFileError why;
    FILE* f = script_fopen(opened.c_str(), &why);
    if (f) *found = std::move(opened);
    if (why == REGULAR_FILE_NOT_REGULAR && refusal->empty()) *refusal = regular_file_message(path, why);
    return f;
}

FILE* find_script_in(const ScriptPlaces& places, const char* name, std::string* found, std::string* refusal) {
    refusal->clear();
    if (name[0] == '\0') return nullptr;
    if (FILE* f = try_place(places, "", false, name, found, refusal)) return f;
    if (FILE* f = try_place(places, places.start, true, name, found, refusal)) return f;

    for (const ProductPlace& p : PRODUCT_PLACES) {
        if (strcmp(places.product, p.code) != 0) continue;
        const char* dir = getenv(p.variable);
        if (dir)
            if (FILE* f = try_place(places, dir, true, name, found, refusal)) return f;
    }
    if (places.program[0] != '\0')
        if (FILE* f = try_place(places, places.program, false, name, found, refusal)) return f;
    return nullptr;
}

FILE* open_script(const char* name, char* found_path) {
    char wanted[LINE_BUFFER_SIZE];
    snprintf(wanted, sizeof wanted, "%s", name);   // found_path may be the same buffer
    char product[3] = {static_cast<char>(version_block[1]), static_cast<char>(version_block[2]), '\0'};
    std::string found, refusal;
    FILE* f = find_script_in(ScriptPlaces{"", start_directory, product, program_directory}, wanted, &found, &refusal);
    snprintf(dbg.options.refusal, sizeof dbg.options.refusal, "%s", refusal.c_str());
    if (f) snprintf(found_path, PATH_MAX_DOS, "%s", found.c_str());   // as written or in a place: it fits
    return f;
}
