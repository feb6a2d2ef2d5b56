// queue: the background command queue, its worker thread and the BACKGROUND marker.
#include "talvane/queue.h"

#include <strings.h>

#include <chrono>
#include <deque>
#include <thread>

#include "talvane/cancel.h"
#include "talvane/journal.h"
#include "talvane/queue_store.h"
#include "talvane/state.h"
#include "talvane/tvl.h"

struct QueuedLine {
    std::string line;
    uint64_t seq;   // its number in the queue's file (0: not kept there)
};

// The queue's state: guarded by g_state_mutex (state.h), but for `add_mutex`, which orders
// the adds (taken before g_state_mutex).
struct QueueState {
    std::deque<QueuedLine> lines;   // front is running (`running`) or next
    std::mutex add_mutex;           // one add at a time: the file's order is the queue's
    bool running = false;
    size_t capacity = 2048;
    size_t used = 0;
    uint64_t background_queued = 0;
    uint64_t background_reached = 0;
    bool worker_started = false;
    bool worker_stop = false;
    bool worker_running = false;
};
static QueueState g_q;

static bool is_background_line(const std::string& line) {
    size_t a = line.find_first_not_of(" \t");
    if (a == std::string::npos) return false;
    size_t b = line.find_last_not_of(" \t\r\n");
    return strncasecmp(line.c_str() + a, "BACKGROUND", 10) == 0 && b - a + 1 == 10;
}

static size_t free_locked() { return g_q.capacity > g_q.used ? g_q.capacity - g_q.used : 0; }

void queue_init(size_t capacity) {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    g_q.lines.clear();
    g_q.running = false;
    g_q.capacity = capacity;
    g_q.used = 0;
    g_q.background_queued = g_q.background_reached = 0;
}

int16_t queue_add(const std::string& line, const std::function<void(int16_t)>& decided) {
    auto answer = [&](int16_t code) {
        if (decided) decided(code);
        return code;
    };
    if (line.find_first_not_of(" \t\r\n") == std::string::npos || line.size() > TVL_LINE_MAX)
        return answer(TVL_BAD_SYNTAX);
    std::lock_guard<std::mutex> order(g_q.add_mutex);
    {
        std::lock_guard<std::mutex> lock(g_state_mutex);
        if (line.size() + 1 > free_locked()) return answer(TVL_EXEC_FAILED);
        g_q.used += line.size() + 1;   // its room is taken while it goes to disk
    }
    // On disk, synced, before the answer: an accepted line outlives a crash. One that could
    // not be made durable is refused, and gives its room back: the queue's free space stays
    // its own budget, so the client does not take it for a full queue.
    uint64_t seq = 0;
    bool kept = queue_store_accept(line, &seq);
    std::lock_guard<std::mutex> lock(g_state_mutex);
    if (!kept) {
        g_q.used -= line.size() + 1;
        return answer(TVL_EXEC_FAILED);
    }
    answer(TVL_OK);  // under the lock: before the worker can see the line
    g_q.lines.push_back({line, seq});
    if (is_background_line(line)) ++g_q.background_queued;
    g_state_changed.notify_all();
    return TVL_OK;
}

void queue_restore(const std::vector<QueueStoreEntry>& lines) {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    for (const QueueStoreEntry& e : lines) {
        g_q.lines.push_back({e.line, e.seq});
        g_q.used += e.line.size() + 1;   // may go past a smaller capacity: nothing more fits then
        if (is_background_line(e.line)) ++g_q.background_queued;
    }
    g_state_changed.notify_all();
}

size_t queue_free_bytes() {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    return free_locked();
}

bool queue_pending() {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    return !g_q.lines.empty();
}

uint64_t queue_background_mark() {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    return g_q.background_queued;
}

static bool reached_locked(uint64_t mark) { return g_q.lines.empty() || g_q.background_reached >= mark; }
// A waiting client that has gone stops waiting as well.
static bool wait_over_locked(uint64_t mark) { return reached_locked(mark) || cancel_requested(); }

bool queue_background_reached(uint64_t mark) {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    return reached_locked(mark);
}

bool queue_wait_background(uint64_t mark, int timeout_ms) {
    std::unique_lock<std::mutex> lock(g_state_mutex);
    if (timeout_ms < 0) {
        g_state_changed.wait(lock, [&] { return wait_over_locked(mark); });
        return reached_locked(mark);
    }
    return g_state_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                    [&] { return wait_over_locked(mark); }) &&
           reached_locked(mark);
}

static void worker() {
    for (;;) {
        std::string line;
        uint64_t seq;
        {
            std::unique_lock<std::mutex> lock(g_state_mutex);
            g_state_changed.wait(lock, [] { return !g_q.lines.empty() || g_q.worker_stop; });
            if (g_q.worker_stop) {
                g_q.worker_running = false;
                g_state_changed.notify_all();
                return;
            }
            line = g_q.lines.front().line;
            seq = g_q.lines.front().seq;
            g_q.running = true;
            if (is_background_line(line)) {
                ++g_q.background_reached;
                g_state_changed.notify_all();
            }
        }
        queue_store_begin(seq);   // synced first: a line that had begun never runs twice
        int16_t code = tvl_execute(line.c_str(), 0, true);
        journal_line("queue " + journal_quote(line) + " -> " + std::to_string(code));
        bool drained;
        {
            std::lock_guard<std::mutex> lock(g_state_mutex);
            g_q.lines.pop_front();
            g_q.used -= line.size() + 1;
            g_q.running = false;
            drained = g_q.lines.empty();
            g_state_changed.notify_all();
        }
        queue_store_done(seq, drained);
    }
}

void queue_start_worker() {
    {
        std::lock_guard<std::mutex> lock(g_state_mutex);
        if (g_q.worker_started) return;
        g_q.worker_started = g_q.worker_running = true;
    }
    std::thread(worker).detach();
}

bool queue_stop_worker(int timeout_ms) {
    std::unique_lock<std::mutex> lock(g_state_mutex);
    g_q.worker_stop = true;
    g_state_changed.notify_all();
    return g_state_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                    [] { return !g_q.worker_running; });
}
