// server: the API socket: listening, accepting, and one thread per client connection.
#pragma once
#include <string>

constexpr int SERVER_MAX_CLIENTS = 64;

// Binds and listens on `path` (directory 0700, socket 0600). A path where a live emulator
// answers is refused; a stale socket file is replaced; anything else there is left alone
// and refused. Returns the listening descriptor, or -1 with a message in `error`.
int server_listen(const char* path, std::string* error);

// Accepts connections for ever, each served on a thread of its own.
void server_run(int listen_fd);
