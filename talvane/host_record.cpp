// host_record: writes the recording of the host link as it happens, one event a line,
// flushed as written, so that a session cut short keeps everything up to then.
#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "talvane/host_record.h"
#include "talvane/journal.h"
#include "platform/dos.h"
#include "platform/regular_file.h"

constexpr int64_t RECORD_MERGE_MS = 100;     // pieces of one line this close are one event
constexpr size_t RECORD_MERGE_MAX = 1024;    // longest text merged into one event

struct Recorder {
    std::mutex mu;
    FILE* file = nullptr;
    std::string path;
    std::chrono::steady_clock::time_point start;
    std::string link_spec;   // the link as the hooks last reported it
    bool link_up = false;
    // The last line of the file while it holds an unfinished line of text, which the next
    // piece of the same kind extends (the line is written again in place).
    const char* open_kind = nullptr;
    std::string open_text;
    long open_pos = 0;
    int64_t open_ms = 0;
};

static Recorder rec;

std::string record_quote(const std::string& bytes) { return journal_quote(bytes); }

// Ends the recording after a write error (lock held): the journal says why.
static void fail_write(Recorder& r) {
    journal_line("record: cannot write " + journal_quote(r.path) + ": " + strerror(errno) +
                 "; recording stopped");
    fclose(r.file);
    r.file = nullptr;
    r.path.clear();
}

static int64_t elapsed_ms(const Recorder& r) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now() - r.start).count();
}

// One event line: offset, kind and the quoted texts (lock held).
static void write_line(Recorder& r, int64_t ms, const char* kind, const std::string* a,
                       const std::string* b) {
    std::string line = std::to_string(ms / 1000) + ".";
    char frac[8];
    snprintf(frac, sizeof frac, "%03d", static_cast<int>(ms % 1000));
    line += frac;
    line += ' ';
    line += kind;
    if (a) line += " " + record_quote(*a);
    if (b) line += " " + record_quote(*b);
    line += '\n';
    if (fwrite(line.data(), 1, line.size(), r.file) != line.size() || fflush(r.file) != 0)
        fail_write(r);
}

static void write_event(Recorder& r, const char* kind, const std::string* a = nullptr,
                        const std::string* b = nullptr) {
    if (!r.file) return;
    r.open_kind = nullptr;
    write_line(r, elapsed_ms(r), kind, a, b);
}

// Bytes of the conversation, one line of the recording for each line of text: split after
// every line feed, and the pieces of a line that come within RECORD_MERGE_MS of each other
// (a host echoing key by key) joined, so that recordings read and diff like the session.
// A joined line carries the offset of its last piece: the time the whole text was there.
static void write_bytes(const char* kind, const char* data, size_t size) {
    std::lock_guard<std::mutex> lock(rec.mu);
    size_t start = 0;
    while (rec.file && start < size) {
        const void* lf = memchr(data + start, '\n', size - start);
        size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - data) + 1 : size;
        std::string piece(data + start, end - start);
        start = end;
        int64_t ms = elapsed_ms(rec);
        bool join = rec.open_kind == kind && ms - rec.open_ms <= RECORD_MERGE_MS &&
                    rec.open_text.size() + piece.size() <= RECORD_MERGE_MAX &&
                    fseek(rec.file, rec.open_pos, SEEK_SET) == 0;
        if (join) {
            rec.open_text += piece;
        } else {
            rec.open_pos = ftell(rec.file);
            rec.open_text = piece;
        }
        write_line(rec, ms, kind, &rec.open_text, nullptr);
        rec.open_kind = piece.back() == '\n' || rec.open_pos < 0 ? nullptr : kind;
        rec.open_ms = ms;
    }
}

bool record_start(const std::string& path, std::string* error) {
    if (record_path() == path) record_stop();   // the file starts afresh
    RegularFileError why;
    int fd = regular_file_create(path.c_str(), false, &why);
    FILE* f = fd < 0 ? nullptr : fdopen(fd, "w");
    if (!f) {
        if (fd >= 0) close(fd);
        *error = "cannot create the recording " + regular_file_message(path.c_str(), why);
        return false;
    }
    char when[64] = "";
    time_t now = time(nullptr);
    struct tm tm;
    if (localtime_r(&now, &tm)) strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S %z", &tm);
    fprintf(f, "talvane-recording %d\n# host link recording started %s; format: docs/recording.md\n",
            RECORD_FORMAT_VERSION, when);
    if (fflush(f) != 0) {
        *error = "cannot write the recording " + path + ": " + strerror(errno);
        fclose(f);
        return false;
    }
    record_stop();   // a recording that runs ends once the new file is there
    std::lock_guard<std::mutex> lock(rec.mu);
    rec.file = f;
    rec.path = path;
    rec.start = std::chrono::steady_clock::now();
    if (rec.link_up) write_event(rec, "open", &rec.link_spec);
    journal_line("record: started " + journal_quote(path));
    return true;
}

void record_stop() {
    std::lock_guard<std::mutex> lock(rec.mu);
    if (!rec.file) return;
    write_event(rec, "end");
    if (!rec.file) return;   // the end line could not be written
    journal_line("record: stopped " + journal_quote(rec.path));
    fclose(rec.file);
    rec.file = nullptr;
    rec.path.clear();
}

bool record_setting(const std::string& value) {
    if (strcasecmp(value.c_str(), "OFF") == 0) {
        record_stop();
        return true;
    }
    char path[4096];
    if (value.empty() || !dos_map_path(value.c_str(), path, sizeof path)) return false;
    std::string error;
    if (record_start(path, &error)) return true;
    journal_line("record: " + error);
    return false;
}

std::string record_path() {
    std::lock_guard<std::mutex> lock(rec.mu);
    return rec.path;
}

void record_link_opened(const std::string& spec) {
    std::lock_guard<std::mutex> lock(rec.mu);
    rec.link_spec = spec;
    rec.link_up = true;
    write_event(rec, "open", &spec);
}

void record_link_closed() {
    std::lock_guard<std::mutex> lock(rec.mu);
    if (!rec.link_up) return;
    rec.link_up = false;
    write_event(rec, "close");
}

void record_link_hangup() {
    std::lock_guard<std::mutex> lock(rec.mu);
    if (!rec.link_up) return;
    rec.link_up = false;
    write_event(rec, "hangup");
}

void record_sent(const std::string& bytes) { write_bytes("send", bytes.data(), bytes.size()); }

void record_received(const char* data, size_t size) { write_bytes("recv", data, size); }

void record_screen(const std::string& text) { write_bytes("screen", text.data(), text.size()); }

void record_file_put(const std::string& name, const std::string& data, bool ok) {
    std::lock_guard<std::mutex> lock(rec.mu);
    write_event(rec, ok ? "put" : "put-refused", &name, &data);
}

void record_file_get(const std::string& name, const std::string* data) {
    std::lock_guard<std::mutex> lock(rec.mu);
    if (data) write_event(rec, "get", &name, data);
    else write_event(rec, "get-missing", &name);
}
