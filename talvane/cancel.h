// cancel: ending the command a client runs when its connection goes away.
//
// Every connection has a token; the thread that serves it binds the token while it runs the
// client's requests. The waits a command can spend long in (WAIT, host reads, transfers, the
// queue's BACKGROUND wait) ask cancel_requested() and are woken by cancel_fire(), so that a
// client killed during `WAIT 1:0:0` frees command mode at once instead of an hour later.
// A clean stop of the emulator cancels every command at once (cancel_all).
#pragma once
#include <atomic>
#include <chrono>

struct CancelToken {
    std::atomic<bool> cancelled{false};
};

// The token of the requests this thread serves (null: none, as for the queue worker).
void cancel_bind(CancelToken* token);
// True when this thread's client has gone, or the emulator is stopping.
bool cancel_requested();
// Marks `token` cancelled and wakes every wait that can be cancelled.
void cancel_fire(CancelToken* token);
// The emulator is stopping: every command is cancelled, the queue worker's too.
void cancel_all();
// Sleeps for `d` unless cancelled meanwhile; false when cancelled.
bool cancel_sleep_for(std::chrono::milliseconds d);
