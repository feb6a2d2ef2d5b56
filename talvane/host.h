// host: the emulator's link to the HP3000 host.
//
// The link is one of: "builtin" (a simulated HP3000 session inside the emulator), "exec:CMD"
// (a program on a pseudo-terminal) or "tcp:HOST:PORT" (a telnet host). Every byte to the host
// goes through host_send and every byte from it through host_deliver (host_internal.h). Data
// from the host is buffered as it arrives; each read takes only what it asks for, so a
// command's echo and its answer can be read line by line.
#pragma once
#include <cstddef>
#include <string>

// Opens the link described by `spec`; false with a reason in `error`.
bool host_open(const char* spec, std::string* error);
void host_close();
bool host_is_open();
// Does this host take file transfers (the builtin host's file store does)?
bool host_can_transfer();

// Sends bytes to the host. False when the link is down.
bool host_send(const std::string& bytes);

// Reads into `out` until one of `terminators` arrives (stored in `*ended_by`, which is 0
// when the read ended for another reason), `max` bytes have been read, or `timeout_ms`
// passes. An empty `terminators` means a carriage return. Returns false on time-out (a
// partial line stays buffered for the next read), true when something was read. On a link
// that is down, what is still buffered is the answer; nothing there: false at once.
bool host_read(std::string* out, const std::string& terminators, size_t max, int timeout_ms,
               char* ended_by);

// Forgets the host data that nobody has read: a new client of the host session, and the
// user back from the emulator's screen (where that data was shown), start afresh.
void host_discard_unread();

// Waits until `text` has been seen in the host's output (consuming up to its end); false on
// time-out or a link that is down.
bool host_wait_for(const std::string& text, int timeout_ms);

// The window size the host is told (80 x 24 until changed): a pty host's window size, a
// telnet host's NAWS. A change reaches a running host at once.
void host_window_size(int cols, int rows);
// The emulator's screen shows the host (true) or no longer (false): while shown, a full read
// buffer makes room instead of holding the host up.
void host_set_watched(bool watched);

// Wakes the reads and waits above so that they see a cancelled command (talvane/cancel.h).
void host_wake_waiters();

// The builtin host's file store (transfers): read and write a host file by name.
bool host_file_read(const std::string& name, std::string* data);
bool host_file_write(const std::string& name, const std::string& data);
