// bench_pty: runs part of a benchmark in a child process on a pseudo-terminal of 80 x 25
// (TERM=xterm-256color), as the debugger runs on a user's terminal. The parent reads and
// throws away what the terminal receives, so that the child never blocks on it, and
// collects what the child reports on a pipe of its own.
#pragma once
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

// Runs `child(report)` on the terminal; `*report` gets what it wrote on `report`. The child
// ends with status 0 when `child` returns. False when the child could not be started or
// did not end with status 0.
inline bool bench_pty_run(const std::function<void(int report)>& child, std::string* report) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return false;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int master = -1;
    fflush(stdout);
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) return false;
    if (pid == 0) {
        close(pipefd[0]);
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        child(pipefd[1]);
        close(pipefd[1]);
        _exit(0);
    }
    close(pipefd[1]);
    bool pipe_open = true;
    int status = -1;
    for (;;) {
        pollfd fds[2] = {{master, POLLIN, 0}, {pipefd[0], POLLIN, 0}};
        int n = poll(fds, pipe_open ? 2 : 1, 200);
        char buf[65536];
        if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP))) {
            if (read(master, buf, sizeof buf) <= 0 && !pipe_open) break;
        }
        if (pipe_open && n > 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
            ssize_t r = read(pipefd[0], buf, sizeof buf);
            if (r > 0) report->append(buf, static_cast<size_t>(r));
            else pipe_open = false;
        }
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            break;
        }
    }
    if (pid > 0) waitpid(pid, &status, 0);
    // What the child reported just before it ended may still be in the pipe.
    char buf[4096];
    ssize_t r;
    while (pipe_open && (r = read(pipefd[0], buf, sizeof buf)) > 0)
        report->append(buf, static_cast<size_t>(r));
    close(master);
    close(pipefd[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
