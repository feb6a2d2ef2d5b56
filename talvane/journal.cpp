// journal: the record of what clients asked of the emulator, written in batches.
#include "talvane/journal.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/regular_file.h"

static std::mutex g_journal_mutex;
// Never destroyed: the flusher thread waits on them for as long as the process lives, and
// destroying a condition variable that a thread waits on blocks the exit for good.
static std::condition_variable& g_journal_wake = *new std::condition_variable;  // a first line waits
static std::condition_variable& g_journal_done = *new std::condition_variable;  // a batch is written
static int g_journal = -1;        // appended to (O_APPEND)
static std::string g_path;
static std::string g_pending;     // lines not yet written, in order
static size_t g_lost = 0;         // lines lost to failed writes since the last good one
static int g_lost_errno = 0;
static bool g_writing = false;    // a batch is being written outside the lock
static bool g_flusher_started = false;
static std::atomic<bool> g_enabled{false};

static size_t count_lines(const char* text, size_t size) {
    size_t n = 0;
    for (size_t i = 0; i < size; ++i) n += text[i] == '\n';
    return n;
}

// Appends `text` (whole lines) and returns how much of it stayed: all of it, or up to the
// last line end that a write cut short reached (a full disk, a file size limit). The torn
// rest is taken back, so the journal holds whole lines only. `*err` gets the reason.
static size_t append_whole_lines(int fd, const std::string& text, int* err) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t w = write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            *err = w < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(w);
    }
    if (done == text.size()) return done;
    size_t keep = done == 0 ? 0 : text.rfind('\n', done - 1);
    keep = keep == std::string::npos || done == 0 ? 0 : keep + 1;
    if (keep < done) {
        off_t end = lseek(fd, 0, SEEK_END);   // appending: the end of what this write put there
        if (end < 0 || ftruncate(fd, end - static_cast<off_t>(done - keep)) != 0) keep = done;
    }
    return keep;
}

// Writes one batch. Lines that cannot be written whole are lost: that is said once on
// standard error, and the next batch that can be written begins with a line that says
// exactly how many were lost.
static void write_batch(int fd, const std::string& batch) {
    std::string text;
    if (g_lost > 0)
        text = "journal: " + std::to_string(g_lost) + " lines lost (" + strerror(g_lost_errno) + ")\n";
    size_t notice = text.size();
    text += batch;
    int err = 0;
    size_t kept = append_whole_lines(fd, text, &err);
    if (kept == text.size()) {
        g_lost = 0;
        return;
    }
    bool notice_written = notice > 0 && kept >= notice;
    size_t written = count_lines(text.data(), kept) - (notice_written ? 1 : 0);
    size_t lost = count_lines(batch.data(), batch.size()) - written;
    if (g_lost == 0)
        fprintf(stderr, "talvane: cannot write the journal %s: %s; lines are lost until it can\n",
                g_path.c_str(), strerror(err));
    g_lost = (notice_written || notice == 0 ? 0 : g_lost) + lost;
    g_lost_errno = err;
}

// Takes what is pending and writes it, without the lock (lines go on being added).
static void flush_locked(std::unique_lock<std::mutex>& lock) {
    while (g_writing) g_journal_done.wait(lock);
    if (g_journal < 0 || g_pending.empty()) return;
    std::string batch;
    batch.swap(g_pending);
    int fd = g_journal;
    g_writing = true;
    lock.unlock();
    write_batch(fd, batch);
    lock.lock();
    g_writing = false;
    g_journal_done.notify_all();
}

// Writes the pending lines at most JOURNAL_FLUSH_MS after the first of them was added.
static void flusher() {
    std::unique_lock<std::mutex> lock(g_journal_mutex);
    for (;;) {
        g_journal_wake.wait(lock, [] { return !g_pending.empty(); });
        g_journal_wake.wait_for(lock, std::chrono::milliseconds(JOURNAL_FLUSH_MS),
                                [] { return g_pending.size() >= JOURNAL_BATCH_MAX; });
        flush_locked(lock);
    }
}

bool journal_open(const char* path, std::string* error) {
    std::unique_lock<std::mutex> lock(g_journal_mutex);
    while (g_writing) g_journal_done.wait(lock);   // a batch is written through the old one
    RegularFileError why;
    int fd = regular_file_create(path, true, &why);
    if (fd < 0) {
        *error = "cannot open journal " + regular_file_message(path, why);
        return false;
    }
    if (g_journal >= 0) close(g_journal);
    g_journal = fd;
    g_path = path;
    g_lost = 0;
    g_enabled = true;
    if (!g_flusher_started) {
        g_flusher_started = true;
        std::thread(flusher).detach();
    }
    return true;
}

void journal_flush() {
    std::unique_lock<std::mutex> lock(g_journal_mutex);
    flush_locked(lock);
}

void journal_close() {
    std::unique_lock<std::mutex> lock(g_journal_mutex);
    flush_locked(lock);
    g_enabled = false;
    if (g_journal >= 0) close(g_journal);
    g_journal = -1;
}

bool journal_enabled() { return g_enabled.load(std::memory_order_relaxed); }

void journal_line(const std::string& line) {
    if (!journal_enabled()) return;
    std::lock_guard<std::mutex> lock(g_journal_mutex);
    if (g_journal < 0) return;
    bool first = g_pending.empty();
    g_pending.append(line);
    g_pending.push_back('\n');
    if (first || g_pending.size() >= JOURNAL_BATCH_MAX) g_journal_wake.notify_one();
}

std::string journal_quote(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    char hex[8];
                    snprintf(hex, sizeof hex, "\\x%02x", c);
                    out += hex;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out += "\"";
    return out;
}
