// journal: the record of what clients asked of the emulator, written in batches.
#include "talvane/journal.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/regular_file.h"

// One thread's lines not yet collected: records of an 8-byte sequence number, a 4-byte
// length and the line with its newline. The thread appends under `mutex`, which only the
// flusher's collection takes besides: client threads never wait on each other for a line.
struct JournalShard {
    std::mutex mutex;
    std::string records;
    bool gone = false;   // its thread has ended: freed once collected
};

// A record's place in the collected records.
struct JournalRecord {
    uint64_t seq;
    size_t at;           // of the line
    uint32_t length;     // with its newline
};

// The journal's state, guarded by `mutex` (the atomics are read without it).
struct JournalState {
    std::mutex mutex;
    // Never destroyed: the flusher thread waits on them for as long as the process lives,
    // and destroying a condition variable that a thread waits on blocks the exit for good.
    std::condition_variable& wake = *new std::condition_variable;  // a first line waits
    std::condition_variable& done = *new std::condition_variable;  // a batch is written
    int fd = -1;                 // appended to (O_APPEND)
    std::string path;
    // The flusher's buffers, never destroyed either: it may be collecting as the process ends.
    std::string& pending = *new std::string;   // lines collected, not yet written, in order
    std::string& spare = *new std::string;     // the last batch's buffer, cleared, for its capacity
    // Of every thread that has added a line; never destroyed, as threads may still add
    // lines while the process ends.
    std::vector<JournalShard*>& shards = *new std::vector<JournalShard*>;
    std::string& carried = *new std::string;   // records collected ahead of a line not yet added
    std::string& taken = *new std::string;     // the records of a collection (kept for its capacity)
    std::vector<JournalRecord>& order = *new std::vector<JournalRecord>;
    // A line's place in the journal: the order in which their threads took these numbers,
    // which is the order in which they were added.
    std::atomic<uint64_t> next_seq{0};
    std::atomic<bool> armed{false};    // lines wait for the flusher
    std::atomic<bool> full{false};     // a thread holds JOURNAL_BATCH_MAX bytes of lines
    size_t lost = 0;             // lines lost to failed writes since the last good one
    int lost_errno = 0;
    bool writing = false;        // a batch is being written outside the lock
    bool flusher_started = false;
    std::atomic<bool> enabled{false};
};
static JournalState g_jr;

// This thread's shard, made and listed at its first line; marked gone when it ends.
struct JournalShardHandle {
    JournalShard* shard = nullptr;
    ~JournalShardHandle() {
        if (!shard) return;
        std::lock_guard<std::mutex> lock(shard->mutex);
        shard->gone = true;
    }
};
static thread_local JournalShardHandle t_shard;

static JournalShard* own_shard() {
    if (!t_shard.shard) {
        auto* shard = new JournalShard;
        std::lock_guard<std::mutex> lock(g_jr.mutex);
        g_jr.shards.push_back(shard);
        t_shard.shard = shard;
    }
    return t_shard.shard;
}

// Takes every thread's records and adds to `pending`, in their order, the lines numbered
// below the count read first: a thread holds its shard's lock from taking a number to
// adding its line, so every one of them is there. Later ones may have a gap before them
// (a thread that took a lower number after its shard was passed): they are carried to the
// next collection.
static void collect_locked() {
    g_jr.armed = false;
    g_jr.full = false;
    uint64_t end = g_jr.next_seq.load();
    std::string& taken = g_jr.taken;
    taken.swap(g_jr.carried);
    g_jr.carried.clear();
    for (size_t i = 0; i < g_jr.shards.size();) {
        JournalShard* shard = g_jr.shards[i];
        bool gone;
        {
            std::lock_guard<std::mutex> lock(shard->mutex);
            taken.append(shard->records);
            shard->records.clear();
            gone = shard->gone;
        }
        if (!gone) {
            ++i;
            continue;
        }
        delete shard;
        g_jr.shards[i] = g_jr.shards.back();
        g_jr.shards.pop_back();
    }
    std::vector<JournalRecord>& order = g_jr.order;
    order.clear();
    for (size_t at = 0; at + 12 <= taken.size();) {
        JournalRecord r{};
        memcpy(&r.seq, taken.data() + at, 8);
        memcpy(&r.length, taken.data() + at + 8, 4);
        r.at = at + 12;
        order.push_back(r);
        at = r.at + r.length;
    }
    std::sort(order.begin(), order.end(),
              [](const JournalRecord& a, const JournalRecord& b) { return a.seq < b.seq; });
    for (const JournalRecord& r : order) {
        if (r.seq < end) g_jr.pending.append(taken, r.at, r.length);
        else g_jr.carried.append(taken, r.at - 12, r.length + 12);
    }
    taken.clear();
    if (!g_jr.carried.empty()) g_jr.armed = true;
}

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
    collect_locked();
    if (g_jr.fd < 0) g_jr.pending.clear();   // lines added while it closed
    if (g_jr.pending.empty()) return;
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
        g_jr.wake.wait(lock, [] { return g_jr.armed.load(); });
        g_jr.wake.wait_for(lock, std::chrono::milliseconds(JOURNAL_FLUSH_MS),
                           [] { return g_jr.full.load(); });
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
    if (g_jr.fd >= 0) {
        close(g_jr.fd);
    } else {  // what was added while closed stays out of the new one
        collect_locked();
        g_jr.pending.clear();
        g_jr.carried.clear();
    }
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

// A line goes to this thread's own shard with its number; the flusher is woken (under
// its lock, so that the wake-up is not lost) by the first line after a collection and by
// a thread whose lines reach JOURNAL_BATCH_MAX.
void journal_line(const std::string& line) {
    if (!journal_enabled()) return;
    JournalShard* shard = own_shard();
    bool full;
    {
        std::lock_guard<std::mutex> lock(shard->mutex);
        uint64_t seq = g_jr.next_seq.fetch_add(1);
        uint32_t length = static_cast<uint32_t>(line.size() + 1);
        char head[12];
        memcpy(head, &seq, 8);
        memcpy(head + 8, &length, 4);
        shard->records.append(head, sizeof head).append(line).push_back('\n');
        full = shard->records.size() >= JOURNAL_BATCH_MAX;
    }
    bool wake = !g_jr.armed.load(std::memory_order_relaxed) && !g_jr.armed.exchange(true);
    if (full && !g_jr.full.exchange(true)) wake = true;
    if (!wake) return;
    { std::lock_guard<std::mutex> lock(g_jr.mutex); }
    g_jr.wake.notify_one();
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
