// host_internal: what the parts of the host link share (the link core in host.cpp, the
// pseudo-terminal and TCP transports, the builtin HP3000 session).
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t HOST_BUFFER_MAX = 64 * 1024;   // unread host data kept; the host waits beyond

// The one way in for bytes from the host, whatever its kind: to the screen's terminal model
// and the read buffer. NUL bytes (line padding) are dropped here. While the buffer is full it waits for
// a reader (so the reader thread stops reading and the host is slowed down), except while
// the emulator's screen is shown: the user is then the reader, and the oldest unread bytes
// make room.
void host_deliver(const char* data, size_t size);
// Puts bytes on the terminal screen only: the builtin session's logon banner, which belongs
// to the session's past (the user logged on before going back to the client), so that the
// first read after a connection sees only the answer to what was sent.
void host_deliver_screen_only(const std::string& text);
// The host went away (end of file, a hang-up, a reset connection): reads fail at once.
void host_mark_down();
// Bytes of unread host data dropped to make room while the screen was shown (since the
// link opened).
size_t host_dropped_bytes();
// Changes every time the link is closed; a transfer that sees it change was aborted.
uint64_t host_generation();

// Builtin HP3000 session (builtin_host.cpp).
bool builtin_start(std::string* error);
void builtin_stop();
void builtin_input(const std::string& bytes);

// A program on a pseudo-terminal of cols x rows (host_exec.cpp), TERM set to `term`: the
// master side, non-blocking, in `*fd`.
bool exec_start(const char* command, int cols, int rows, const std::string& term, int* fd,
                pid_t* pid, std::string* error);
void exec_stop(pid_t pid);

// TCP (host_tcp.cpp): a connected, non-blocking socket in `*fd`.
bool tcp_connect(const char* host_port, int* fd, std::string* error);
// The telnet side of a TCP link: begun on a connected socket with the window size the server
// is told when it asks, ended before the socket closes.
void tcp_begin(int fd, int cols, int rows);
void tcp_end();
// Takes bytes from the server: answers negotiations on the socket, the plain data to `data`.
void tcp_receive(const char* in, size_t size, std::string* data);
// Sends data (IAC doubled, line ends as telnet wants them); false when a write failed.
bool tcp_send(const std::string& bytes);
// A new window size, sent at once when the server asked for it (NAWS).
void tcp_window_size(int cols, int rows);
// Outside binary mode a bare CR becomes CR NUL; in binary mode the bytes stay as they are.
std::string telnet_line_ends(const std::string& bytes, bool binary);

// Writes all of `size` bytes to a non-blocking descriptor, giving up when it takes nothing
// for five seconds (a host that stopped reading) or fails.
bool host_write_all(int fd, const char* data, size_t size);
// The TERMINAL-TYPE setting (VT100 unless set): the telnet terminal type and, in lower
// case, TERM of a pty host.
std::string host_terminal_type();
