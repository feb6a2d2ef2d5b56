// The line reader's read-ahead thread: a large file's chunks read in turn into its slots,
// each once the reader is done with the chunk it held before, and their LFs listed.
#include <signal.h>
#include <cstdlib>

#include "debugger/engine/line_reader.h"

namespace line_reader {

void ahead_read(Ahead& a, uint32_t n) {
    size_t k = n % AHEAD_SLOTS;
    char* chunk = a.slots + k * AHEAD_SLOT + AHEAD_ROOM;
    uint64_t offset = a.offset + uint64_t{n} * AHEAD_CHUNK;
    size_t got = 0;
    while (got < AHEAD_CHUNK) {
        ssize_t m = pread(a.fd, chunk + got, AHEAD_CHUNK - got, static_cast<off_t>(offset + got));
        if (m < 0 && errno == EINTR) continue;
        if (m <= 0) break;
        got += static_cast<size_t>(m);
    }
    a.length[k] = got;
    // The chunk's lists, as the reader would make them, behind the room for the kept bytes'.
    Reader lists{};
    lists.buffer = a.slots + k * AHEAD_SLOT;
    lists.ends = a.ends + k * AHEAD_ENDS + AHEAD_FRONT;
    lists.odds = a.odds[k] + ODDS_MAX;
    lists.odd_limit = SIZE_MAX;
    a.end_count[k] = scan_range(lists, AHEAD_ROOM, AHEAD_ROOM + got);
    a.odd_count[k] = lists.odd_count;
    a.odd_limit[k] = lists.odd_limit;
    a.ready[k].store(n + 1, std::memory_order_release);
    a.ready[k].notify_one();
}

namespace {

// Chunk after chunk, each claimed before it is read, until a short one (the end, or a file
// that cannot be read on), or until the reader goes.
void read_ahead(Ahead& a) {
    for (;;) {
        uint32_t n = a.claimed.load(std::memory_order_acquire);
        for (uint32_t released; (released = a.released.load(std::memory_order_acquire)) + AHEAD_SLOTS <= n &&
                                !a.quit.load(std::memory_order_acquire);)
            a.released.wait(released, std::memory_order_acquire);
        if (a.quit.load(std::memory_order_acquire)) return;
        if (!a.claimed.compare_exchange_strong(n, n + 1, std::memory_order_acq_rel)) continue;   // the reader's
        ahead_read(a, n);
        if (a.length[n % AHEAD_SLOTS] < AHEAD_CHUNK) return;
    }
}

}  // namespace

bool ahead_start(Ahead& a, int fd, uint64_t offset) {
    ahead_stop(a);
    if (!a.slots && !(a.slots = static_cast<char*>(aligned_alloc(BLOCK, AHEAD_SLOTS * AHEAD_SLOT)))) return false;
    if (!a.ends && !(a.ends = static_cast<uint32_t*>(malloc(AHEAD_SLOTS * AHEAD_ENDS * sizeof *a.ends)))) return false;
    a.fd = fd;
    a.offset = offset;
    a.claimed.store(0);
    a.released.store(0);
    for (std::atomic<uint32_t>& ready : a.ready) ready.store(0);
    a.quit.store(false);
    // The thread starts with every signal blocked: the program's handlers (Ctrl-C, a resize,
    // a stop) and the waits they interrupt stay the main thread's.
    sigset_t all, kept;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &kept);
    bool started = true;
    try {
        a.worker = std::thread(read_ahead, std::ref(a));
    } catch (...) {   // no thread to be had: the reader reads itself
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &kept, nullptr);
    return started;
}

void ahead_stop(Ahead& a) {
    if (!a.worker.joinable()) return;
    a.quit.store(true, std::memory_order_release);
    a.released.fetch_add(1, std::memory_order_release);   // wakes a thread waiting for a slot
    a.released.notify_one();
    a.worker.join();
}

Ahead::~Ahead() {
    ahead_stop(*this);
    free(slots);
    free(ends);
}

}  // namespace line_reader
