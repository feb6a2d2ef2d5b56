// host_screen_job: is the client of the emulator's screen the terminal's foreground job?
#pragma once
#include <sys/types.h>

// The process at the other end of the client's socket, or -1 when unknown.
pid_t screen_client_pid(int client_fd);
// False while that process's job is not the foreground job of `tty_fd`, its controlling
// terminal (stopped by job control, or in the background); true when it cannot be told.
bool screen_client_in_foreground(pid_t pid, int tty_fd);
