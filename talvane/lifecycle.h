// lifecycle: the pid file, --stop, and the clean end on SIGTERM/SIGINT.
#pragma once
#include <string>

#include "talvane/state_folder.h"

// The pid file that sits next to the socket: "<socket>.pid".
std::string lifecycle_pid_path(const std::string& socket);
// Writes our pid there; false with a message.
bool lifecycle_write_pid(const std::string& socket, std::string* error);

// --stop: ends the talvane of this user that serves `socket`. Prints what happened and
// returns the exit status (0 stopped, 1 none running or not stopped).
int lifecycle_stop(const std::string& socket);

// Blocks SIGTERM, SIGINT and SIGHUP in this thread and those it starts, ignores SIGPIPE and
// SIGXFSZ.
// Call before any thread is started.
void lifecycle_block_signals();
// Starts the thread that waits for those signals, first thing after blocking them, so that
// no part of the start can hold them off. Before lifecycle_serving a signal ends the start
// at once (status 1). After it, it ends talvane cleanly: runs the ON commands (10 seconds at
// most), removes the socket and the pid file, and exits with 0 -- at once, or, in the
// sanitizer build, by making server_run return so that main returns through
// lifecycle_finish and the leak check sees the whole emulator.
void lifecycle_start_signal_thread(const std::string& socket);
// The socket listens and is this talvane's: from now on a signal ends it cleanly.
void lifecycle_serving();
// The rest of that end on main's thread: cancels the commands, ends the connections and
// the queue worker, closes the host link and the journal. Returns main's exit status.
int lifecycle_finish();

// The resident emulator's log in the state folder, and the one before it.
inline constexpr char LOG_NAME[] = "talvane.log";
inline constexpr char LOG_OLD_NAME[] = "talvane.log.old";
// The resident emulator's log: opened for appending by the state folder's rule (the last one
// moved to talvane.log.old once past 1 MiB) and a first line written that names this
// emulator. -1 when it cannot be had; `*error` is set when it breaks the rule (a link, a file
// of another user), which refuses the start.
int lifecycle_open_log(const StateFolder& folder, const std::string& socket, std::string* error);
// --status: whether an emulator serves `socket`, and its queue's file: the lines waiting,
// the one running (or cut off), the ones that had begun when the emulator before it ended.
// 0 when one serves, 1 otherwise.
int lifecycle_status(const std::string& socket);
