// host_screen_job: whether the client that lent its terminal to the emulator's screen is the
// terminal's foreground job. A job stopped from outside (SIGTSTP, SIGSTOP) or sent to the
// background gives the terminal to the shell, and the screen steps aside until `fg`.
#include "talvane/host_screen_job.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

pid_t screen_client_pid(int client_fd) {
    if (client_fd < 0) return -1;
    struct ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(client_fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.pid <= 0)
        return -1;
    return cred.pid;
}

bool screen_client_in_foreground(pid_t pid, int tty_fd) {
    struct stat st{};
    if (pid <= 0 || fstat(tty_fd, &st) != 0) return true;
    char path[40];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;   // gone: its hang-up ends the screen
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return true;
    buf[n] = '\0';
    // "pid (comm) state ppid pgrp session tty_nr tpgid ...": comm may hold anything, so the
    // fields are counted from its closing parenthesis.
    const char* p = strrchr(buf, ')');
    if (!p) return true;
    char state = 0;
    long ppid = 0, pgrp = 0, session = 0, tty_nr = 0, tpgid = 0;
    if (sscanf(p + 1, " %c %ld %ld %ld %ld %ld", &state, &ppid, &pgrp, &session, &tty_nr,
               &tpgid) != 6)
        return true;
    // Only a client whose controlling terminal is the one it lent is under its job control.
    unsigned long nr = static_cast<unsigned long>(tty_nr);
    unsigned int tty_major = static_cast<unsigned int>((nr >> 8) & 0xfff);
    unsigned int tty_minor = static_cast<unsigned int>((nr & 0xff) | ((nr >> 12) & 0xfff00));
    if (tty_major != major(st.st_rdev) || tty_minor != minor(st.st_rdev)) return true;
    return tpgid <= 0 || tpgid == pgrp;
}
