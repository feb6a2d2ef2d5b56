// Test support: running programs with captured output, and a private emulator.
#include "tests/support/proc.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// Tests use this to start child processes: run_program waits for one to end and returns its output
// and status, while Emulator keeps one running from start to stop. The state folder is set in this
// process before main, so merged_env's copy of environ carries it, and Emulator::start replaces it
// in its own child. Emulator's pid and dir record what is still to be cleaned up; a journal kept
// in dir must be read before stop removes it.
extern char** environ;

// Every program a test starts, and every emulator those start, keeps its state (the log, the
// queue files) in the build tree rather than under the user's HOME. A test that needs its own
// folder still names one in the environment it passes.
[[maybe_unused]] static const bool private_state_home = setenv("XDG_STATE_HOME", TVL_TEST_STATE_HOME, 1) == 0;

std::string bin_path(const std::string& name) { return std::string(TVL_BIN_DIR) + "/" + name; }

std::string make_temp_dir() {
    const char* base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/tvltest-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it gets a writable, NUL-terminated copy.
    // Failure gives "", which Emulator::start takes as its own failure.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return "";
    return std::string(buf.data());
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

static std::vector<std::string> merged_env(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        std::string key = entry.substr(0, entry.find('='));
        bool overridden = false;
        for (const auto& x : extra)
            if (x.substr(0, x.find('=')) == key) overridden = true;
        if (!overridden) env.push_back(entry);
    }
    // An entry of extra with no '=' removes that variable: the loop above drops the inherited one
    // and nothing is added here. With A=0, B=2, C=3 inherited and extra {"A=1", "B"}, the result
    // is C=3, A=1.
    for (const auto& x : extra)
        if (x.find('=') != std::string::npos && x.back() != '=') env.push_back(x);
        else if (x.find('=') != std::string::npos) env.push_back(x);  // KEY= sets empty
    return env;
}

// The pointers refer into v's strings, so v must outlive the result and stay unchanged until exec,
// which reads the list up to the null.
static std::vector<char*> cptrs(std::vector<std::string>& v) {
    std::vector<char*> p;
    for (auto& s : v) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

ProcResult run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::string& input, int timeout_ms, const std::string& cwd,
                       const std::string& argv0) {
    ProcResult res{-1, "", ""};
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // Close-on-exec, so that no descendant (a daemon, say) keeps the pipes open; dup2 clears
    // the flag on the child's 0, 1 and 2.
    if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
        return res;
    std::vector<std::string> args = argv;
    // Taken before argv0 replaces args[0]: the file executed stays the same while the program sees
    // the other name.
    std::string path = args[0];
    if (!argv0.empty()) args[0] = argv0;
    std::vector<std::string> envs = merged_env(env);
    std::vector<char*> argp = cptrs(args), envp = cptrs(envs);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(in_pipe[1]);
        close(out_pipe[0]);
        close(err_pipe[0]);
        setsid();
        // 126 reports a cwd that cannot be entered, 127 a failed exec. _exit, unlike exit, leaves
        // the test's atexit handlers and copied stdio buffers alone.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        execve(path.c_str(), argp.data(), envp.data());
        _exit(127);
    }
    // While the parent held the write ends itself, read would never report end of file and the
    // loop below would run to the deadline.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (!input.empty()) {
        ssize_t w = write(in_pipe[1], input.data(), input.size());
        (void)w;
    }
    close(in_pipe[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    bool out_open = true, err_open = true;
    char buf[4096];
    while (out_open || err_open) {
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        deadline - std::chrono::steady_clock::now())
                                        .count());
        if (left <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
        int n = poll(fds, 2, left);
        if (n < 0 && errno == EINTR) continue;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            // A pipe whose writers are gone keeps reporting POLLHUP, so one already at its end is
            // skipped while the other is still read.
            if ((i == 0 && !out_open) || (i == 1 && !err_open)) continue;
            ssize_t r = read(fds[i].fd, buf, sizeof buf);
            if (r <= 0) {
                (i == 0 ? out_open : err_open) = false;
            } else {
                (i == 0 ? res.out : res.err).append(buf, static_cast<size_t>(r));
            }
        }
    }
    close(out_pipe[0]);
    close(err_pipe[0]);
    int st = 0;
    // This also collects a child killed at the deadline, which yields 128 + 9 = 137; an ordinary
    // exit(3) yields 3.
    waitpid(pid, &st, 0);
    res.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return res;
}

bool socket_accepts(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

bool Emulator::start(const std::vector<std::string>& args) {
    dir = make_temp_dir();
    if (dir.empty()) return false;
    socket = socket_at.empty() ? dir + "/api.sock" : socket_at;
    journal = journal_at.empty() ? dir + "/journal.log" : journal_at;
    std::vector<std::string> argv = {bin_path("talvane"), "--foreground", "--socket", socket,
                                     "--journal", journal};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp = cptrs(argv);
    pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        std::string log = dir + "/talvane.err";
        int errfd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(errfd, 1);
        dup2(errfd, 2);
        setsid();
        // Both the limit and the ignored SIGXFSZ survive exec; with the signal ignored, a write
        // past the limit fails with EFBIG instead of ending the emulator.
        if (file_size_limit > 0) {
            rlimit r{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &r);
            signal(SIGXFSZ, SIG_IGN);
        }
        if (chdir(dir.c_str()) != 0) _exit(126);
        // Its queue's file and log in its own folder unless the test shares one.
        setenv("XDG_STATE_HOME", (state_home.empty() ? dir + "/state" : state_home).c_str(), 1);
        execv(argv[0].c_str(), argp.data());
        _exit(127);
    }
    bool serves = false;
    for (const auto& a : args)
        if (a == "/W" || a == "/w") serves = true;
    // Up to 500 tries 10 ms apart, about 5 seconds. With /W the emulator is ready when its socket
    // accepts; otherwise the journal's existence is the sign.
    for (int i = 0; i < 500; ++i) {
        if (serves ? socket_accepts(socket) : access(journal.c_str(), F_OK) == 0) return true;
        int st;
        if (waitpid(pid, &st, WNOHANG) == pid) {
            // The child has been reaped and its number may be reused; -1 keeps stop from
            // signalling another process.
            pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Still running after all the tries: a failure with /W, a success without it. pid stays set
    // either way, so stop can end it.
    return !serves;
}

// In the sanitizer build the emulator's clean end is checked too (leaks, errors found on
// the way out), and it may take longer.
#ifdef TVL_LEAK_CHECKED
constexpr int STOP_WAITS = 1000;
#else
// stop sleeps 10 ms a round, so this allows about 2 seconds before SIGKILL, and the 1000 above
// about 10.
constexpr int STOP_WAITS = 200;
#endif

// Clearing pid and dir makes a second call do nothing, as when the destructor follows an explicit
// stop. SIGTERM comes first so that the emulator can end by itself.
void Emulator::stop() {
    if (pid > 0) {
        kill(pid, SIGTERM);
        for (int i = 0; i < STOP_WAITS; ++i) {
            int st;
            if (waitpid(pid, &st, WNOHANG) == pid) {
                pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    if (!dir.empty()) {
#ifdef TVL_LEAK_CHECKED
        // What the sanitizers found in the emulator fails the test that ran it.
        std::string err = read_file(dir + "/talvane.err");
        for (const char* finding : {"ERROR: LeakSanitizer", "ERROR: AddressSanitizer", "runtime error:"})
            if (err.find(finding) != std::string::npos) {
                ADD_FAILURE() << "the emulator's sanitizers: " << err;
                break;
            }
#endif
        // A journal, socket or state folder that the test placed outside dir stays.
        std::string cmd = "rm -rf '" + dir + "'";
        int r = system(cmd.c_str());
        (void)r;
        dir.clear();
    }
}

// The emulator writes its journal in batches a few milliseconds apart: read it once it has
// stopped growing.
std::string Emulator::read_journal() const {
    std::string last = read_file(journal);
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::string now = read_file(journal);
        // Two equal reads 25 ms apart count as finished. A journal that keeps growing is returned
        // as last read after 100 rounds, about 2.5 seconds.
        if (now == last) return now;
        last = now;
    }
    return last;
}

int loopback_socket(bool listening, int* port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port in a is still 0, so bind picks a free one and getsockname must follow to learn
    // which. On failure *port is left untouched.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        (listening && listen(fd, 1) != 0) ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}
