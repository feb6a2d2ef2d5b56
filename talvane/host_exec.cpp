// host_exec: a program run through /bin/sh -c on a pseudo-terminal as the host, with TERM
// the emulator's terminal type and the window the screen's size. The pty's line discipline
// echoes what is sent and turns a carriage return into a newline, as a full-duplex host does.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/child.h"
#include "talvane/host_internal.h"
#include "talvane/tvl.h"

// Words the shell knows itself: no file need exist for them.
static bool shell_word(const std::string& w) {
    static const char* const words[] = {
        "if", "then", "else", "elif", "fi", "case", "esac", "for", "while", "until", "do",
        "done", "in", "{", "}", "!", "exec", "cd", "echo", "printf", "read", "eval", ".",
        "set", "unset", "export", "trap", "exit", "true", "false", ":", "test", "[", "wait",
        "ulimit", "umask", "command", "type", "alias", "times", "shift", "return"};
    for (const char* x : words)
        if (w == x) return true;
    return false;
}

static bool executable_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The first command word of `command` (past any NAME=value assignments), when it is a plain
// word that can be checked; empty when the shell must judge (quotes, expansions...).
static std::string first_command_word(const char* command) {
    const char* p = command;
    for (;;) {
        p = tvl_skip_blanks(p);
        std::string w;
        while (*p && *p != ' ' && *p != '\t' && *p != ';' && *p != '&' && *p != '|' &&
               *p != '<' && *p != '>' && *p != '(' && *p != ')')
            w.push_back(*p++);
        if (w.find_first_of("'\"`$\\*?[~") != std::string::npos) return "";
        size_t eq = w.find('=');
        if (eq != std::string::npos && eq > 0) continue;   // an assignment before the command
        return w;
    }
}

static bool command_exists(const std::string& word) {
    if (word.empty() || shell_word(word)) return true;
    if (word.find('/') != std::string::npos) return executable_file(word);
    const char* path = getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t colon = dirs.find(':', start);
        std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos
                                                                        : colon - start);
        if (executable_file((dir.empty() ? std::string(".") : dir) + "/" + word)) return true;
        if (colon == std::string::npos) return false;
        start = colon + 1;
    }
}

bool exec_start(const char* command, int cols, int rows, const std::string& term, int* fd,
                pid_t* pid, std::string* error) {
    while (*command == ' ') ++command;
    if (!*command) {
        *error = "exec: no command given";
        return false;
    }
    std::string word = first_command_word(command);
    if (!command_exists(word)) {
        *error = "exec: command not found: " + word;
        return false;
    }
    // The child reports a failed exec of the shell through this pipe (closed on success).
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        *error = std::string("exec: cannot create a pipe: ") + strerror(errno);
        return false;
    }
    // The child's environment, made before the fork (the child only execs): TERM replaced.
    std::vector<std::string> env_text = {"TERM=" + term};
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, "TERM=", 5) != 0) env_text.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, &ws);
    if (child < 0) {
        *error = std::string("exec: cannot open a pseudo-terminal: ") + strerror(errno);
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (child == 0) {
        close(report[0]);
        child_signal_defaults();   // the emulator's blocked and ignored signals stay behind
        execle("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr), envp.data());
        int e = errno;
        ssize_t w = write(report[1], &e, sizeof e);
        (void)w;
        _exit(127);
    }
    close(report[1]);
    int child_errno = 0;
    ssize_t r;
    do r = read(report[0], &child_errno, sizeof child_errno);
    while (r < 0 && errno == EINTR);
    close(report[0]);
    if (r == static_cast<ssize_t>(sizeof child_errno)) {
        *error = std::string("exec: cannot run /bin/sh: ") + strerror(child_errno);
        close(master);
        waitpid(child, nullptr, 0);
        return false;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    // Writes wait for room with a time-out (host_write_all), never forever.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    *fd = master;
    *pid = child;
    return true;
}

void exec_stop(pid_t pid) {
    kill(pid, SIGHUP);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        if (i == 20) kill(pid, SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}
