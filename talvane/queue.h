// queue: the background command queue and the worker that runs it.
//
// Lines run in order, one at a time, outside command mode. A line holds its length + 1
// bytes of the queue's capacity from the moment it is queued until it has run. With a store
// open (queue_store.h) every accepted line is on disk before its answer.
#pragma once
#include <functional>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "talvane/queue_store.h"

void queue_init(size_t capacity);
// Starts the worker thread (once).
void queue_start_worker();
// Ends the worker once its current line is done (a clean stop cancels that line first);
// false when it did not end within `timeout_ms`.
bool queue_stop_worker(int timeout_ms);
// Appends a line: 0, or TVL_EXEC_FAILED when it does not fit, TVL_BAD_SYNTAX when it is
// empty or longer than TVL_LINE_MAX. `decided` (if given) gets the code as soon as it is
// known, for an accepted line under the queue's lock, before the worker can start it.
int16_t queue_add(const std::string& line, const std::function<void(int16_t)>& decided = {});
size_t queue_free_bytes();
// Puts lines accepted by an emulator before this one (from the queue's file) at the head of
// the queue, in order, before the worker starts.
void queue_restore(const std::vector<QueueStoreEntry>& lines);
// True while a line is waiting or running.
bool queue_pending();

// The BACKGROUND marker: queue_background_mark() is the number of BACKGROUND lines queued
// so far; queue_background_reached(mark) is true once the worker has reached that many
// (or the queue is empty). A foreground screen for the queue ends then.
uint64_t queue_background_mark();
bool queue_background_reached(uint64_t mark);
// Waits (without holding anything) until queue_background_reached(mark), or `timeout_ms`
// passes (< 0: no limit). True when reached.
bool queue_wait_background(uint64_t mark, int timeout_ms);
