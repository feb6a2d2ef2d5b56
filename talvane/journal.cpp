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

// The journal's state, guarded by `mutex` (`enabled` is read without it).
struct JournalState {
    std::mutex mutex;
    // Never destroyed: the flusher thread waits on them for as long as the process lives,
    // and destroying a condition variable that a thread waits on blocks the exit for good.
    std::condition_variable& wake = *new std::condition_variable;  // a first line waits
    std::condition_variable& done = *new std::condition_variable;  // a batch is written
    int fd = -1;                 // appended to (O_APPEND)
    std::string path;
    std::string pending;         // lines not yet written, in order
    std::string spare;           // the last batch's buffer, cleared, kept for its capacity
    size_t lost = 0;             // lines lost to failed writes since the last good one
    int lost_errno = 0;
    bool writing = false;        // a batch is being written outside the lock
    bool flusher_started = false;
    std::atomic<bool> enabled{false};
};
static JournalState g_jr;
// Tries of a taken lock before a line's thread sleeps on it (a pause each, well under a
// microsecond in all: about what a line's copy holds it).
constexpr int JOURNAL_LOCK_SPINS = 64;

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
    std::string joined;   // the notice and the batch; without a notice the batch goes as it is
    if (g_jr.lost > 0)
        joined = "journal: " + std::to_string(g_jr.lost) + " lines lost (" + strerror(g_jr.lost_errno) + ")\n";
    size_t notice = joined.size();
    if (notice > 0) joined += batch;
    const std::string& text = notice > 0 ? joined : batch;
    int err = 0;
    size_t kept = append_whole_lines(fd, text, &err);
    if (kept == text.size()) {
        g_jr.lost = 0;
        return;
    }
    bool notice_written = notice > 0 && kept >= notice;
    size_t written = count_lines(text.data(), kept) - (notice_written ? 1 : 0);
    size_t lost = count_lines(batch.data(), batch.size()) - written;
    if (g_jr.lost == 0)
        fprintf(stderr, "talvane: cannot write the journal %s: %s; lines are lost until it can\n",
                g_jr.path.c_str(), strerror(err));
    g_jr.lost = (notice_written || notice == 0 ? 0 : g_jr.lost) + lost;
    g_jr.lost_errno = err;
}

// Takes what is pending and writes it, without the lock (lines go on being added).
static void flush_locked(std::unique_lock<std::mutex>& lock) {
    while (g_jr.writing) g_jr.done.wait(lock);
    if (g_jr.fd < 0 || g_jr.pending.empty()) return;
    // The batch leaves the spare's capacity behind, so that lines added meanwhile do not
    // grow a fresh buffer under the lock; written, it is the next spare.
    std::string batch;
    batch.swap(g_jr.pending);
    g_jr.pending.swap(g_jr.spare);
    int fd = g_jr.fd;
    g_jr.writing = true;
    lock.unlock();
    write_batch(fd, batch);
    batch.clear();
    lock.lock();
    if (batch.capacity() <= 2 * JOURNAL_BATCH_MAX) g_jr.spare.swap(batch);
    g_jr.writing = false;
    g_jr.done.notify_all();
}

// Writes the pending lines at most JOURNAL_FLUSH_MS after the first of them was added.
static void flusher() {
    std::unique_lock<std::mutex> lock(g_jr.mutex);
    for (;;) {
        g_jr.wake.wait(lock, [] { return !g_jr.pending.empty(); });
        g_jr.wake.wait_for(lock, std::chrono::milliseconds(JOURNAL_FLUSH_MS),
                                [] { return g_jr.pending.size() >= JOURNAL_BATCH_MAX; });
        flush_locked(lock);
    }
}

bool journal_open(const char* path, std::string* error) {
    std::unique_lock<std::mutex> lock(g_jr.mutex);
    while (g_jr.writing) g_jr.done.wait(lock);   // a batch is written through the old one
    RegularFileError why;
    int fd = regular_file_create(path, true, &why);
    if (fd < 0) {
        *error = "cannot open journal " + regular_file_message(path, why);
        return false;
    }
    if (g_jr.fd >= 0) close(g_jr.fd);
    g_jr.fd = fd;
    g_jr.path = path;
    g_jr.lost = 0;
    g_jr.enabled = true;
    if (!g_jr.flusher_started) {
        g_jr.flusher_started = true;
        std::thread(flusher).detach();
    }
    return true;
}

void journal_flush() {
    std::unique_lock<std::mutex> lock(g_jr.mutex);
    flush_locked(lock);
}

void journal_close() {
    std::unique_lock<std::mutex> lock(g_jr.mutex);
    flush_locked(lock);
    g_jr.enabled = false;
    if (g_jr.fd >= 0) close(g_jr.fd);
    g_jr.fd = -1;
}

bool journal_enabled() { return g_jr.enabled.load(std::memory_order_relaxed); }

// Every client's thread adds its lines under the one lock, held for a copy only: a thread
// that finds it taken tries again a little while (the holder is about to let go) before it
// sleeps on it, and the flusher is woken after the lock is let go.
static void lock_briefly_held(std::mutex& m) {
    for (int i = 0; i < JOURNAL_LOCK_SPINS; ++i) {
        if (m.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    m.lock();
}

void journal_line(const std::string& line) {
    if (!journal_enabled()) return;
    bool wake;
    {
        lock_briefly_held(g_jr.mutex);
        std::lock_guard<std::mutex> lock(g_jr.mutex, std::adopt_lock);
        if (g_jr.fd < 0) return;
        bool first = g_jr.pending.empty();
        g_jr.pending.append(line);
        g_jr.pending.push_back('\n');
        wake = first || g_jr.pending.size() >= JOURNAL_BATCH_MAX;
    }
    if (wake) g_jr.wake.notify_one();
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
