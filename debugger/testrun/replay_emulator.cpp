// replay_emulator: a private emulator beside a session -- its folder, its socket, the replay
// of a recording at full speed -- as the test runner starts one for each test and the DAP
// adapter for a launch against a recording; the child processes' start, the recording's
// parameters line, and the program found beside this one.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "debugger/testrun/testrun.h"
#include "platform/child.h"
#include "platform/regular_file.h"

// Starts a child emulator and learns through a pipe when it is ready. replay_emulator_start finds
// the program, makes the folder that holds the socket and the error log, hands spawn the pipe's
// write end, then blocks in wait_emulator_ready on the read end. A start that fails after the
// folder is made goes through replay_emulator_stop, which copes with a half-filled record. The
// caller's ReplayEmulator carries the pid, folder and socket from start to stop.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int STOP_WAIT_MS = 5000;             // an emulator asked to end has ended within this

}  // namespace

pid_t spawn(const Spawn& s) {
    std::vector<std::string> added = s.env;
    if (s.ends_with_runner) added.push_back(std::string(CHILD_END_WITH_PARENT) + "=" + std::to_string(getpid()));
    std::vector<char*> argv, envp;
    for (const std::string& a : s.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        // The comparison runs through the '=', so an added "PATH=/x" replaces "PATH=/bin" but not
        // "PATHEXT=1". Each added entry must hold a '=': without one the length wraps to 0 and
        // every inherited variable would match.
        for (const std::string& add : added)
            if (strncmp(*e, add.c_str(), add.find('=') + 1) == 0) replaced = true;
        if (!replaced) envp.push_back(*e);
    }
    // argv and envp borrow the strings of `s` and `added`, so neither may change from here until
    // the spawn call returns.
    for (const std::string& e : added) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawn_file_actions_t files;
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&files);
    // A signal mask and ignored signals survive an exec, so both are reset here rather than passed
    // on to the child.
    sigset_t none, defaults;
    sigemptyset(&none);
    child_default_signals(&defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, s.group);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, s.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, s.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The duplicate carries no close-on-exec flag, so this descriptor outlives the exec even when
    // the original is marked to close.
    if (s.passed_fd >= 0) posix_spawn_file_actions_adddup2(&files, s.passed_fd, PASSED_FD);
    // File actions run in the order added: relative output paths are opened before the change of
    // folder, while a relative argv[0] with a slash is looked up after it.
    if (!s.cwd.empty()) posix_spawn_file_actions_addchdir_np(&files, s.cwd.c_str());
    pid_t pid = -1;
    int error = strchr(argv[0], '/') ? posix_spawn(&pid, argv[0], &files, &attr, argv.data(), envp.data())
                                     : posix_spawnp(&pid, argv[0], &files, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    if (error != 0) {
        // posix_spawn returns its error instead of setting errno; it is stored after the destroy
        // calls so that they cannot overwrite it.
        errno = error;
        return -1;
    }
    return pid;
}

std::string program_beside(const char* name) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        if (strcmp(name, "tvldebug") == 0) return self;
        // For "/opt/bin/tvldebug" the last slash is at index 8, so the first 9 bytes, "/opt/bin/",
        // are kept before the name.
        std::string beside = std::string(self, static_cast<size_t>(strrchr(self, '/') - self + 1)) + name;
        if (access(beside.c_str(), X_OK) == 0) return beside;
    }
    const char* path = getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty PATH entry stands for the current directory.
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

std::vector<std::string> replay_emulator_argv(const std::string& talvane, const std::string& socket,
                                              const std::string& recording) {
    return {talvane, "--foreground", "--socket", socket, "--host", "replay:" + recording, "--replay-speed", "0",
            "--ready-fd", std::to_string(PASSED_FD), "/W"};
}

ReadyEnd wait_emulator_ready(int ready, int wait_ms, bool (*give_up)()) {
    auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{ready, POLLIN, 0};
        // Waits in slices of at most 50 ms so that give_up is asked regularly: with 10000 ms left
        // it polls for 50, with 30 left for 30. An interrupted poll just goes round again with the
        // time recomputed.
        if (left > 0 && poll(&p, 1, static_cast<int>(left < 50 ? left : 50)) > 0) {
            char c = 0;
            ssize_t n = read(ready, &c, 1);
            if (n == 1) return READY_SERVING;
            if (n == 0) return READY_ENDED;
        }
        if ((give_up && give_up()) || left <= 0) return READY_GIVEN_UP;
    }
}

std::string make_private_dir(std::string* error) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/" + TEST_DIR_PREFIX + "XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, NUL-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
        *error = std::string("cannot make a temporary directory: ") + strerror(errno);
        return "";
    }
    std::string dir = name.data();
    // With Linux's 108-byte sun_path, a folder of 98 characters still fits: 98 + 9 for "/api.sock"
    // + the final NUL is 108.
    if (dir.size() + strlen("/api.sock") >= sizeof(sockaddr_un{}.sun_path)) {
        *error = "the temporary directory's path is too long for a socket: " + dir;
        rmdir(dir.c_str());
        return "";
    }
    return dir;
}

bool replay_emulator_start(ReplayEmulator& e, const std::string& recording, const std::string& cwd,
                           std::string* error) {
    std::string talvane = program_beside("talvane");
    if (talvane.empty()) {
        *error = "the emulator talvane is neither beside tvldebug nor on PATH";
        return false;
    }
    e.dir = make_private_dir(error);
    if (e.dir.empty()) return false;
    e.socket = e.dir + "/api.sock";
    Spawn s;
    s.argv = replay_emulator_argv(talvane, e.socket, recording);
    s.cwd = cwd;
    s.err_path = e.dir + "/talvane.err";
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        *error = std::string("cannot make a pipe: ") + strerror(errno);
        replay_emulator_stop(e);
        return false;
    }
    s.passed_fd = ready[1];
    e.pid = spawn(s);
    // Saved at once, because the close calls below may change errno before the message is made.
    int spawn_error = errno;
    // The parent's copy of the write end must go before the wait: while it is open, the emulator's
    // death would not show as end of file.
    close(ready[1]);
    ReadyEnd end = e.pid > 0 ? wait_emulator_ready(ready[0], EMULATOR_START_MS, nullptr) : READY_ENDED;
    close(ready[0]);
    if (end == READY_SERVING) return true;
    if (e.pid < 0) {
        *error = std::string("cannot start the emulator: ") + strerror(spawn_error);
    } else {
        // What the emulator said last is why it did not start (a recording it refuses).
        std::string said;
        regular_file_read(s.err_path.c_str(), &said, 64 * 1024);
        while (!said.empty() && said.back() == '\n') said.pop_back();
        // Keeps the last line alone: "loading\ntalvane: bad event" gives "talvane: bad event", and
        // the 9-character prefix is then cut to leave "bad event".
        std::string why = said.substr(said.rfind('\n') == std::string::npos ? 0 : said.rfind('\n') + 1);
        if (why.rfind("talvane: ", 0) == 0) why = why.substr(9);
        *error = end == READY_ENDED ? "the recording does not play: " + why : "the emulator did not answer on its socket";
    }
    // Comes after the error log is read, since stopping removes the folder that holds it.
    replay_emulator_stop(e);
    return false;
}

std::string replay_emulator_said(const ReplayEmulator& e) {
    std::string said;
    if (!e.dir.empty()) regular_file_read((e.dir + "/talvane.err").c_str(), &said, 64 * 1024);
    return said;
}

void replay_emulator_stop(ReplayEmulator& e) {
    // The test also keeps a failed spawn's -1 away from kill, where it would mean every process
    // this one may signal.
    if (e.pid > 0) {
        kill(e.pid, SIGTERM);
        auto deadline = Clock::now() + std::chrono::milliseconds(STOP_WAIT_MS);
        int status = 0;
        pid_t r = 0;
        // waitpid gives 0 while the child still runs; its pid or an error ends the loop, and only
        // a 0 at the deadline leads to SIGKILL.
        while ((r = waitpid(e.pid, &status, WNOHANG)) == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (r == 0) {
            kill(e.pid, SIGKILL);
            while (waitpid(e.pid, &status, 0) < 0 && errno == EINTR) {}
        }
    }
    // Cleared together with the folder, so a second stop does nothing and cannot signal a reused
    // pid.
    e.pid = 0;
    if (!e.dir.empty()) remove_test_dir(e.dir);
    e.dir.clear();
    e.socket.clear();
}
