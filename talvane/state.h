// state: the emulator's shared state and the one lock that guards it.
//
// Every thread (one per client connection, the queue worker, the signal thread) takes
// g_state_mutex only around reads and writes of this state, never across a wait, so one
// client's long command does not hold up the others.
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
