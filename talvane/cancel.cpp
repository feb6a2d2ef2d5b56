// cancel: cancellation tokens of the client connections and the waits they wake.
#include "talvane/cancel.h"

#include <condition_variable>
#include <mutex>

#include "talvane/host.h"
#include "talvane/state.h"

// Combines a per-thread token with a process-wide flag that stays set, and wakes the sleeping,
// state and host waits so that they look at both again.
static thread_local CancelToken* t_token = nullptr;
static std::atomic<bool> g_all{false};
static std::mutex g_sleep_mutex;
static std::condition_variable& g_sleep_cv = *new std::condition_variable;  // never destroyed (a sleeper may remain)

void cancel_bind(CancelToken* token) { t_token = token; }

bool cancel_requested() { return g_all.load() || (t_token && t_token->cancelled.load()); }

// Callers set their flag first. Taking each mutex before notifying means a waiter that has just
// seen no cancellation is already waiting and gets the wake-up.
static void wake_waits() {
    {
        std::lock_guard<std::mutex> lock(g_sleep_mutex);
        g_sleep_cv.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(g_state_mutex);
        g_state_changed.notify_all();
    }
    host_wake_waiters();
}

void cancel_fire(CancelToken* token) {
    if (token) token->cancelled = true;
    wake_waits();
}

void cancel_all() {
    g_all = true;
    wake_waits();
}

bool cancel_sleep_for(std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> lock(g_sleep_mutex);
    // wait_for returns the predicate's last value, so a cancellation made before the call ends the
    // sleep at once.
    return !g_sleep_cv.wait_for(lock, d, [] { return cancel_requested(); });
}
