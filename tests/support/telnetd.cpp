// telnetd: the accept loop that runs one inetutils telnetd per loopback connection.
#include "tests/support/telnetd.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "tests/support/proc.h"

// Gives host tests real telnet sessions from a forked loop process, so the test itself is never
// held up in accept. start() writes the login script, opens the listening socket and forks; the
// parent keeps the pid, port and directory. stop() signals the loop, which ends its servers before
// it exits, and then removes the directory.
constexpr int MAX_CONNECTIONS = 16;

static volatile sig_atomic_t loop_stop = 0;
static void on_term(int) { loop_stop = 1; }

// The loop process: accepts, forks telnetd per connection, and on SIGTERM ends them all.
[[noreturn]] static void accept_loop(int listener, const std::string& login) {
    struct sigaction sa = {};
    sa.sa_handler = on_term;   // no SA_RESTART: accept() returns at once
    sigaction(SIGTERM, &sa, nullptr);
    pid_t kids[MAX_CONNECTIONS];
    int count = 0;
    while (!loop_stop && count < MAX_CONNECTIONS) {
        int c = accept(listener, nullptr, nullptr);
        if (c < 0) {
            // The handler only sets a flag, so an interrupted accept must return to the loop
            // condition to notice SIGTERM.
            if (errno == EINTR) continue;
            break;
        }
        pid_t kid = fork();
        if (kid == 0) {
            dup2(c, 0);
            dup2(c, 1);
            close(c);
            close(listener);
            signal(SIGTERM, SIG_DFL);
            execl(TELNETD_PATH, "telnetd", "-h", "-E", login.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(c);
        // A failed fork's -1 must stay out of the array, because kill(-1, SIGTERM) would signal
        // every process it may reach.
        if (kid > 0) kids[count++] = kid;
    }
    while (!loop_stop) sleep(1);   // a signal ends the sleep at once
    // No server is reaped before this pass, so one that has already ended still holds its pid and
    // the signal cannot hit an unrelated process.
    for (int i = 0; i < count; ++i) kill(kids[i], SIGTERM);
    for (int i = 0; i < count; ++i) waitpid(kids[i], nullptr, 0);
    _exit(0);
}

bool TelnetServer::start(std::string* why) {
    if (access(TELNETD_PATH, X_OK) != 0) {
        *why = std::string(TELNETD_PATH) + " is not installed (tools/install-deps.sh installs it)";
        return false;
    }
    dir = make_temp_dir();
    std::string login = dir + "/login";
    // The shell sees \021, which printf turns into byte 17 (DC1).
    write_file(login, "#!/bin/sh\nPS1=\"$(printf ':\\021')\" exec sh -i\n");
    chmod(login.c_str(), 0755);
    int listener = loopback_socket(true, &port);
    if (listener < 0) {
        *why = "no loopback socket";
        return false;
    }
    listen(listener, MAX_CONNECTIONS);
    pid_t p = fork();
    if (p == 0) accept_loop(listener, login);
    close(listener);
    if (p < 0) {
        *why = "fork failed";
        return false;
    }
    pid = p;
    return true;
}

void TelnetServer::stop() {
    if (pid > 0) {
        kill(pid, SIGTERM);
        // The loop waits for its servers before exiting, so none still needs the login script when
        // the directory goes.
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    if (!dir.empty()) {
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) {}
        dir.clear();
    }
}
