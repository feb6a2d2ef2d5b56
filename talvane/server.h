// server: the API socket: listening, accepting, and one thread per client connection.
#pragma once
#include <string>

// Connections served at once; one more is answered "busy" and closed.
constexpr int SERVER_MAX_CLIENTS = 1024;

// Binds and listens on `path` (directory 0700, socket 0600). A path where a live emulator
// answers is refused; a stale socket file is replaced; anything else there is left alone
// and refused. Returns the listening descriptor, or -1 with a message in `error`.
int server_listen(const char* path, std::string* error);

// Accepts connections until server_stop, each served on a thread of its own.
void server_run(int listen_fd);
// Makes server_run return (from any thread).
void server_stop();
// Ends every connection (their commands are cancelled by cancel_all beforehand) and waits
// up to `timeout_ms` for their threads; false when some did not end in time.
bool server_end_connections(int timeout_ms);
