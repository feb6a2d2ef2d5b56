// queue_store: the background queue on disk, so that a command the queue accepted outlives a
// crash of the emulator. One file a socket under the XDG state folder
// ($XDG_STATE_HOME/talvane/, by default ~/.local/state/talvane/), named after the socket:
// "<socket's file name>-<16 hex digits of its path's hash>.queue".
//
// Each accepted line is appended and synced before its answer; the worker appends and syncs
// "begun" before it runs a line and appends "done" after. A restarted emulator runs again,
// in order, what was accepted and not begun; a line that had begun is never run again, and
// is kept as "interrupted" until the next start, for --status.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct QueueStoreEntry {
    uint64_t seq = 0;
    std::string line;
};

struct QueueStoreView {
    std::vector<QueueStoreEntry> waiting;       // accepted, not begun (in order)
    std::vector<QueueStoreEntry> begun;         // begun, not done (running, or cut off)
    std::vector<std::string> interrupted;       // had begun when the last emulator ended
};

// The file of `socket` (the folder is not created).
std::string queue_store_path(const std::string& socket);
// Reads a store file; a missing file is an empty store. False with the reason.
bool queue_store_read(const std::string& path, QueueStoreView* view, std::string* error);

// Opens the store of `socket` for this emulator (creating its folder, mode 0700): what it
// held is read, the lines that had begun become the interrupted ones, and the file is
// rewritten to hold them and the waiting lines. `*restored` gets the waiting lines, which
// the queue takes first. False with the reason (the queue then runs without a store).
bool queue_store_open(const std::string& socket, QueueStoreView* restored, std::string* error);
// Records an accepted line, synced; its number (0 without a store or when the write failed:
// the line then runs without being kept, which is said once on standard error).
uint64_t queue_store_accept(const std::string& line);
// Records that the worker begins line `seq`, synced, before it runs.
void queue_store_begin(uint64_t seq);
// Records that line `seq` has run; `drained`: nothing waits now (the file is compacted).
void queue_store_done(uint64_t seq, bool drained);
// A clean stop: the file is compacted (removed when nothing is left to keep).
void queue_store_close();
