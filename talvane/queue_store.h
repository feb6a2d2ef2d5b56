// queue_store: the background queue on disk, so that a command the queue accepted outlives a
// crash of the emulator. One file a socket in the state folder (state_folder.h), named after
// the socket's absolute, canonical path: "<socket's file name>-<16 hex digits of its hash>.queue",
// so that one socket has one file and two sockets never share one.
//
// Each accepted line is appended and synced before its answer; the worker appends and syncs
// "begun" before it runs a line and appends "done" after. A restarted emulator runs again,
// in order, what was accepted and not begun; a line that had begun is never run again, and
// is kept as "interrupted" until the next start, for --status. A record is written whole or
// not at all: room for it, and for the begun and done records its line will need, is taken
// first (fallocate), and a write that fails part way is cut back to the last whole record. A
// line whose record cannot be made durable is refused.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "talvane/state_folder.h"

struct QueueStoreEntry {
    uint64_t seq = 0;
    std::string line;
};

struct QueueStoreView {
    std::vector<QueueStoreEntry> waiting;       // accepted, not begun (in order)
    std::vector<QueueStoreEntry> begun;         // begun, not done (running, or cut off)
    std::vector<std::string> interrupted;       // had begun when the last emulator ended
};

// The file name of `socket`'s queue (in its state folder).
std::string queue_store_name(const std::string& socket);
// Reads a store file's text: the records of every whole line that is one. `*damage` gets what
// was wrong ("" when nothing): a header that is not a queue's (nothing is taken then), or the
// first line that is no record (skipped; the records after it are taken). `*whole` gets the
// length up to the last whole line.
void queue_store_parse(const std::string& text, const std::string& path, QueueStoreView* view,
                       size_t* whole, std::string* damage);

// Opens the store of `socket` in `folder` for this emulator: what it held is read, the lines
// that had begun become the interrupted ones, and the file is rewritten to hold them and the
// waiting lines. `*restored` gets the waiting lines, which the queue takes first. A file that
// cannot be read, or only in part, is moved aside (kept) and named in `*note`, as is a file
// that cannot be written now. False only when the file breaks the state folder's rule (a link,
// another user's): the start is refused with `*error`.
bool queue_store_open(const std::string& socket, const StateFolder& folder, QueueStoreView* restored,
                      std::string* note, std::string* error);
// Records an accepted line, synced: true with its number in `*seq` (0 without a store: it runs
// without being kept); false when its record could not be made durable (said on standard
// error with the reason, once until a write succeeds again): the line must be refused.
bool queue_store_accept(const std::string& line, uint64_t* seq);
// Records that the worker begins line `seq`, synced, before it runs.
void queue_store_begin(uint64_t seq);
// Records that line `seq` has run; `drained`: nothing waits now. The file is compacted when
// the records of lines done outweigh the ones it keeps (and it is past a size: smaller once
// drained), so that its upkeep stays linear in the lines run.
void queue_store_done(uint64_t seq, bool drained);
// A clean stop: the file is compacted (removed when nothing is left to keep).
void queue_store_close();
