// journal: the record of what clients asked of the emulator, written in batches.
#include "talvane/journal.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

static std::mutex g_journal_mutex;
// Never destroyed: the flusher thread waits on them for as long as the process lives, and
// destroying a condition variable that a thread waits on blocks the exit for good.
static std::condition_variable& g_journal_wake = *new std::condition_variable;  // a first line waits
static std::condition_variable& g_journal_done = *new std::condition_variable;  // a batch is written
static FILE* g_journal = nullptr;
static std::string g_path;
static std::string g_pending;     // lines not yet written, in order
static size_t g_lost = 0;         // lines lost to failed writes since the last good one
static int g_lost_errno = 0;
static bool g_writing = false;    // a batch is being written outside the lock
static bool g_flusher_started = false;
static std::atomic<bool> g_enabled{false};

// Writes one batch. A failed write loses its lines: that is said once on standard error,
// and the next batch that can be written begins with a line that says how many were lost.
static void write_batch(FILE* f, std::string& batch, size_t lines) {
    std::string notice;
    if (g_lost > 0) {
        notice = "journal: " + std::to_string(g_lost) + " lines lost (" + strerror(g_lost_errno) + ")\n";
    }
    bool ok = (notice.empty() || fwrite(notice.data(), 1, notice.size(), f) == notice.size()) &&
              fwrite(batch.data(), 1, batch.size(), f) == batch.size() && fflush(f) == 0;
    if (ok) {
        g_lost = 0;
        return;
    }
    int e = errno;
    clearerr(f);
    if (g_lost == 0)
        fprintf(stderr, "talvane: cannot write the journal %s: %s; lines are lost until it can\n",
                g_path.c_str(), strerror(e));
    g_lost += lines;
    g_lost_errno = e;
}

static size_t count_lines(const std::string& text) {
    size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// Takes what is pending and writes it, without the lock (lines go on being added).
static void flush_locked(std::unique_lock<std::mutex>& lock) {
    while (g_writing) g_journal_done.wait(lock);
    if (!g_journal || g_pending.empty()) return;
    std::string batch;
    batch.swap(g_pending);
    FILE* f = g_journal;
    g_writing = true;
    lock.unlock();
    write_batch(f, batch, count_lines(batch));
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
    std::lock_guard<std::mutex> lock(g_journal_mutex);
    FILE* f = fopen(path, "ae");
    if (!f) {
        *error = std::string("cannot open journal ") + path + ": " + strerror(errno);
        return false;
    }
    g_journal = f;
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
    if (g_journal) fclose(g_journal);
    g_journal = nullptr;
}

bool journal_enabled() { return g_enabled.load(std::memory_order_relaxed); }

void journal_line(const std::string& line) {
    if (!journal_enabled()) return;
    std::lock_guard<std::mutex> lock(g_journal_mutex);
    if (!g_journal) return;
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
