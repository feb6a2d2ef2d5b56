// state: the emulator's shared state and the one lock that guards it.
//
// Every thread (one per client connection, the queue worker, the signal thread) takes
// g_state_mutex only around reads and writes of this state, never across a wait, so one
// client's long command does not hold up the others.
//
// The order in which the emulator's locks are taken. A thread that holds one takes only
// locks further down this list, never one above it, so no two threads can wait on each
// other:
//   1. server.cpp's g_conn_mutex (the connections; a hang-up fires a cancellation under it)
//   2. queue.cpp's add_mutex (one add at a time, so that the queue's file has its order)
//   3. host.cpp's open_close_mu (opening, closing, resizing and feeding the host link)
//   4. g_state_mutex (this state and the queue's; waits on g_state_changed release it)
//   5. the locks of one feature each, none of which takes another of this group while held:
//      the host link's (host.cpp), the builtin host's and its files' (builtin_host*.cpp),
//      the telnet link's (host_tcp.cpp), the terminal model's (host_model.cpp), the
//      recording's (host_record.cpp), the replay's (host_replay.cpp), the screen's
//      (host_screen.cpp), DISPLAY's (tvl_display.cpp), the queue file's (queue_store.cpp),
//      cancel.cpp's sleep lock, transfer.cpp's temporaries and lifecycle.cpp's end wait
//   6. journal.cpp's locks, last: any of the above may write a journal line. A line takes
//      only its thread's own lines' lock; the flusher takes the journal's lock, then each
//      thread's lines' lock in turn.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

extern std::mutex g_state_mutex;
// Signalled (under g_state_mutex) whenever the queue or the foreground state changes.
extern std::condition_variable& g_state_changed;

struct EmulatorState {
    int command_owner = 0;       // client id holding command mode, 0 when free
    int foreground_screens = 0;  // foreground screens currently up
    uint16_t flag_word = 0;      // the word exchanged by function 24h
    bool host_responded = false;
    std::vector<std::string> on_commands;  // ON lines, run at termination
};
extern EmulatorState g_state;

// Sets up the variables and the settings (at start; not thread-safe).
struct TalvaneOptions;
void state_init(const TalvaneOptions& options);

// Client `client` has gone: it gives back command mode, and when it held command mode at
// the end (killed, not ended in order) HOT-KEY and EXITS-DISABLED get back the values they
// had before it first changed them. Returns what was given back ("HOT-KEY CTRL-], ..."),
// empty when nothing was.
std::string state_client_gone(int client);
