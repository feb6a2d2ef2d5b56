// host_internal: what the parts of the host link share (the link core in host.cpp, the
// pseudo-terminal and TCP transports, the builtin HP3000 session).
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t HOST_BUFFER_MAX = 64 * 1024;   // unread host data kept; oldest dropped beyond
constexpr size_t HOST_SCREEN_MAX = 64 * 1024;   // host output kept for the terminal screen

// Hands bytes that arrived from the host to the read buffer and the screen history.
// NUL bytes (line padding) are dropped here.
void host_deliver(const char* data, size_t size);
// Puts bytes on the terminal screen only: the builtin session's logon banner, which belongs
// to the session's past (the user logged on before going back to the client), so that the
// first read after a connection sees only the answer to what was sent.
void host_deliver_screen_only(const std::string& text);
// The host went away (end of file, a hang-up, a reset connection): reads fail at once.
void host_mark_down();
// Bytes of unread host data dropped because the buffer was full (since the link opened).
size_t host_dropped_bytes();
// Changes every time the link is closed; a transfer that sees it change was aborted.
uint64_t host_generation();

// Builtin HP3000 session (builtin_host.cpp).
bool builtin_start(std::string* error);
void builtin_stop();
void builtin_input(const std::string& bytes);

// A program on a pseudo-terminal (host_exec.cpp): the master side in `*fd`.
bool exec_start(const char* command, int* fd, pid_t* pid, std::string* error);
void exec_stop(pid_t pid);

// TCP (host_tcp.cpp): a connected socket in `*fd`.
bool tcp_connect(const char* host_port, int* fd, std::string* error);

// Telnet option refusal and IAC stripping on the data from a TCP host. `reply` collects
// the refusals to send back; `data` the plain bytes.
struct TelnetState {
    int state = 0;
    uint8_t verb = 0;
};
void telnet_filter(TelnetState& st, const uint8_t* in, size_t size, std::string* data,
                   std::string* reply);
// Bytes to send to a TCP host: 255 doubled, a lone CR followed by NUL.
std::string telnet_escape(const std::string& bytes);
