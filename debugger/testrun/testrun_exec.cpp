// testrun_exec: one test -- a private emulator with the replay host (the live host for
// --record) and `tvldebug --batch` on it, both in one process group of their own so that a
// timeout or an interruption ends everything the test started; the verdict from the batch
// run's status, its standard error and the emulator's.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "debugger/testrun/testrun.h"
#include "platform/child.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int START_WAIT_MS = 10000;   // the emulator answers on its socket within this
constexpr int STOP_WAIT_MS = 5000;     // a process asked to end has ended within this
constexpr size_t TRACE_KEPT = 256 * 1024;

struct Spawn {
    std::vector<std::string> argv;
    std::string cwd;
    std::string out_path = "/dev/null", err_path = "/dev/null";
    std::vector<std::string> env;   // NAME=VALUE added to (or replacing in) the environment
    pid_t group = 0;                // 0: a process group of its own
    int ready_fd = -1;              // handed to the child as descriptor READY_FD
};

constexpr int READY_FD = 3;   // the emulator's --ready-fd

// Starts a child with posix_spawn: glibc's shares the runner's memory until the exec
// (CLONE_VM | CLONE_VFORK), so no worker thread copies the page tables of the runner, nor
// makes every CPU that runs the runner flush its TLB, as fork() would. What a fork's child
// did before its exec is said in attributes and file actions instead; the child's ending
// with the runner is asked for through CHILD_END_WITH_PARENT, which tvldebug and talvane
// act on at their start. -1 with errno when it could not start.
pid_t spawn(const Spawn& s) {
    std::vector<std::string> added = s.env;
    added.push_back(std::string(CHILD_END_WITH_PARENT) + "=" + std::to_string(getpid()));
    std::vector<char*> argv, envp;
    for (const std::string& a : s.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const std::string& add : added)
            if (strncmp(*e, add.c_str(), add.find('=') + 1) == 0) replaced = true;
        if (!replaced) envp.push_back(*e);
    }
    for (const std::string& e : added) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawn_file_actions_t files;
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&files);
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
    if (s.ready_fd >= 0) posix_spawn_file_actions_adddup2(&files, s.ready_fd, READY_FD);
    if (!s.cwd.empty()) posix_spawn_file_actions_addchdir_np(&files, s.cwd.c_str());
    pid_t pid = -1;
    int error = strchr(argv[0], '/') ? posix_spawn(&pid, argv[0], &files, &attr, argv.data(), envp.data())
                                     : posix_spawnp(&pid, argv[0], &files, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return pid;
}

enum WaitEnd { WAIT_EXITED, WAIT_TIMED_OUT, WAIT_INTERRUPTED };

// Waits for `pid` to end until `deadline`, leaving it unreaped: a group leader's id stays
// its group's while it is a zombie, so the group can still be signalled safely.
WaitEnd wait_child(pid_t pid, Clock::time_point deadline, bool interruptible) {
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    WaitEnd end = WAIT_EXITED;
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            break;
        if (interruptible && testrun_interrupted()) {
            end = WAIT_INTERRUPTED;
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            end = WAIT_TIMED_OUT;
            break;
        }
        int slice = static_cast<int>(left < 50 ? left : 50);
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, slice);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(slice < 5 ? slice : 5));
        }
    }
    if (fd >= 0) close(fd);
    return end;
}

int reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return status;
}

// Asks `pid` to end, then makes it; ended but not reaped.
void end_child(pid_t pid) {
    kill(pid, SIGTERM);
    if (wait_child(pid, Clock::now() + std::chrono::milliseconds(STOP_WAIT_MS), false) != WAIT_EXITED) {
        kill(pid, SIGKILL);
        wait_child(pid, Clock::now() + std::chrono::hours(1), false);
    }
}

std::string read_text(const std::string& path, size_t keep = TRACE_KEPT) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    if (text.size() > keep) text = "[... " + std::to_string(text.size() - keep) + " bytes before]\n" + text.substr(text.size() - keep);
    return text;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string last_line_with(const std::string& text, const char* part) {
    std::vector<std::string> lines = lines_of(text);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (!part || it->find(part) != std::string::npos) return *it;
    return "";
}

// The last line of a batch trace that names a script line ("FILE:LINE: text").
std::string last_traced_line(const std::string& trace) {
    std::vector<std::string> lines = lines_of(trace);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        size_t colon = it->find(':');
        size_t digits = colon == std::string::npos ? 0 : it->find_first_not_of("0123456789", colon + 1);
        if (digits != std::string::npos && digits > colon + 1 && it->compare(digits, 2, ": ") == 0) return *it;
    }
    return "";
}

std::string dir_of(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }
std::string base_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The parameters of the recording: its comment line "# parameters: WORDS" before the first
// event, split at blanks.
std::vector<std::string> recording_parameters(const std::string& recording) {
    std::vector<std::string> words;
    std::ifstream in(recording, std::ios::binary);
    std::string line;
    for (int n = 0; n < 64 && std::getline(in, line); ++n) {
        if (n > 0 && !line.empty() && line[0] != '#') break;
        const std::string key = "# parameters:";
        if (line.compare(0, key.size(), key) != 0) continue;
        std::stringstream s(line.substr(key.size()));
        for (std::string w; s >> w;) words.push_back(w);
        break;
    }
    return words;
}

// The new recording in place of the old one: its header, the parameters line, the rest.
bool keep_recording(const std::string& made, const std::string& target, const std::vector<std::string>& params,
                    std::string* error) {
    std::string text = read_text(made, SIZE_MAX);
    size_t header_end = text.find('\n');
    if (text.empty() || header_end == std::string::npos) {
        *error = "the emulator wrote no recording";
        return false;
    }
    std::string parameters;
    if (!params.empty()) {
        parameters = "# parameters:";
        for (const std::string& p : params) parameters += " " + p;
        parameters += "\n";
    }
    text.insert(header_end + 1, parameters);
    std::string temporary = target + ".new";
    FILE* f = fopen(temporary.c_str(), "we");
    bool ok = f && fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f && fclose(f) != 0) ok = false;
    if (!ok || rename(temporary.c_str(), target.c_str()) != 0) {
        *error = "cannot write " + target + ": " + strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::string script_readable(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::string("cannot read the script: ") + strerror(errno);
    struct stat st;
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    return regular ? "" : "cannot read the script: not a regular file";
}

struct TestRun {
    const TestCase& test;
    const TestOptions& options;
    TestOutcome outcome;
    std::string dir;   // the test's private directory
};

void end_with(TestRun& run, TestVerdict verdict, std::string message) {
    run.outcome.verdict = verdict;
    run.outcome.message = std::move(message);
}

// --strict: what `tvldebug --check` says about the script fails the test before it runs.
bool passes_check(TestRun& run) {
    Spawn check;
    check.argv = {run.options.tvldebug, "--check", run.test.script};
    check.cwd = dir_of(run.test.script);
    check.err_path = run.dir + "/check.err";
    pid_t pid = spawn(check);
    if (pid < 0) {
        end_with(run, VERDICT_NOT_RUN, "cannot start tvldebug --check");
        return false;
    }
    WaitEnd end = wait_child(pid, Clock::now() + std::chrono::milliseconds(
                                                     static_cast<long>(run.options.timeout_s * 1000)),
                             true);
    kill(-pid, SIGKILL);   // its group, while it is a zombie or still runs: nothing of it stays
    int status = reap(pid);
    if (end != WAIT_EXITED) {
        end_with(run, end == WAIT_INTERRUPTED ? VERDICT_INTERRUPTED : VERDICT_NOT_RUN, "--check did not end");
        return false;
    }
    std::string said = read_text(run.dir + "/check.err");
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && said.empty()) return true;
    run.outcome.trace = said;
    std::vector<std::string> lines = lines_of(said);
    end_with(run, VERDICT_NOT_RUN, "--strict: " + (lines.empty() ? std::string("--check failed") : lines.front()));
    return false;
}

// Waits for the emulator's newline on `ready` (--ready-fd), which it writes once its socket
// serves; false (the test's verdict set) when it ended first, closing the pipe unwritten.
bool emulator_ready(TestRun& run, int ready) {
    auto deadline = Clock::now() + std::chrono::milliseconds(START_WAIT_MS);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{ready, POLLIN, 0};
        if (left > 0 && poll(&p, 1, static_cast<int>(left < 50 ? left : 50)) > 0) {
            char c = 0;
            ssize_t n = read(ready, &c, 1);
            if (n == 1) return true;
            if (n == 0) break;
        }
        if (testrun_interrupted() || left <= 0) {
            end_with(run, testrun_interrupted() ? VERDICT_INTERRUPTED : VERDICT_NOT_RUN,
                     "the emulator did not answer on its socket");
            return false;
        }
    }
    std::string said = read_text(run.dir + "/talvane.err");
    run.outcome.trace = said;
    std::string why = last_line_with(said, nullptr);
    if (why.rfind("talvane: ", 0) == 0) why = why.substr(9);
    end_with(run, run.options.record ? VERDICT_NOT_RUN : VERDICT_BAD_RECORDING,
             (run.options.record ? "the emulator did not start: " : "the recording does not play: ") + why);
    return false;
}

// The verdict of a batch run that ended with wait status `status`.
void judge(TestRun& run, int status, const std::string& emulator_said) {
    const std::string& trace = run.outcome.trace;
    std::string divergence = last_line_with(emulator_said, "replay diverged at ");
    if (!divergence.empty()) {
        if (divergence.rfind("talvane: ", 0) == 0) divergence = divergence.substr(9);
        end_with(run, VERDICT_DIVERGED, divergence);
    } else if (WIFSIGNALED(status)) {
        end_with(run, VERDICT_FAILED, "tvldebug ended by signal " + std::to_string(WTERMSIG(status)));
    } else if (WEXITSTATUS(status) == 0) {
        end_with(run, VERDICT_PASSED, "");
    } else {
        std::string line = last_line_with(trace, ": error: ");
        if (line.empty()) line = last_line_with(trace, nullptr);
        if (WEXITSTATUS(status) == 2) line = "the script did not start: " + line;
        end_with(run, VERDICT_FAILED, line.empty() ? "tvldebug --batch failed" : line);
    }
}

void run_in(TestRun& run) {
    const TestCase& test = run.test;
    const TestOptions& options = run.options;
    if (options.strict && !passes_check(run)) return;
    std::string socket = run.dir + "/api.sock";
    if (socket.size() >= sizeof(sockaddr_un{}.sun_path)) {
        end_with(run, VERDICT_NOT_RUN, "the temporary directory's path is too long for a socket: " + run.dir);
        return;
    }
    std::vector<std::string> params = test.recording.empty() ? std::vector<std::string>{}
                                                             : recording_parameters(test.recording);
    Spawn emulator;
    emulator.argv = {options.talvane, "--foreground", "--socket", socket};
    if (options.record) {
        emulator.argv.insert(emulator.argv.end(), {"--host", options.host, "--record", run.dir + "/new.rec"});
    } else {
        emulator.argv.insert(emulator.argv.end(), {"--host", "replay:" + test.recording, "--replay-speed", "0"});
    }
    emulator.argv.push_back("/W");
    emulator.cwd = dir_of(test.script);
    emulator.err_path = run.dir + "/talvane.err";
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        end_with(run, VERDICT_NOT_RUN, std::string("cannot make a pipe: ") + strerror(errno));
        return;
    }
    emulator.argv.insert(emulator.argv.end() - 1, {"--ready-fd", std::to_string(READY_FD)});
    emulator.ready_fd = ready[1];
    pid_t talvane = spawn(emulator);
    int spawn_error = errno;
    close(ready[1]);
    bool started = talvane > 0 && emulator_ready(run, ready[0]);
    close(ready[0]);
    if (talvane < 0) {
        end_with(run, VERDICT_NOT_RUN, std::string("cannot start the emulator: ") + strerror(spawn_error));
        return;
    }
    if (started) {
        int status = 0;
        Spawn batch;
        batch.argv = {options.tvldebug, "--batch"};
        bool figures = !options.coverage.empty() || !options.profile.empty();
        if (figures) batch.argv.insert(batch.argv.end(), {"--profile", run.dir + "/profile.json"});
        batch.argv.push_back(base_of(test.script));
        batch.argv.insert(batch.argv.end(), params.begin(), params.end());
        batch.cwd = emulator.cwd;
        batch.err_path = run.dir + "/batch.err";
        batch.env = {"TALVANE_SOCKET=" + socket};
        batch.group = talvane;
        pid_t pid = spawn(batch);
        auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(options.timeout_s * 1000));
        WaitEnd end = pid < 0 ? WAIT_EXITED : wait_child(pid, deadline, true);
        if (end != WAIT_EXITED) {
            kill(-talvane, SIGTERM);   // the emulator's end also ends a batch run that waits on it
            end_child(pid);
        }
        if (pid > 0) status = reap(pid);
        end_child(talvane);
        run.outcome.trace = read_text(batch.err_path);
        std::string emulator_said = read_text(emulator.err_path);
        if (!emulator_said.empty()) run.outcome.trace += "--- the emulator's standard error ---\n" + emulator_said;
        if (pid < 0) end_with(run, VERDICT_NOT_RUN, "cannot start tvldebug --batch");
        else if (end == WAIT_INTERRUPTED) end_with(run, VERDICT_INTERRUPTED, "interrupted");
        else if (end == WAIT_TIMED_OUT) {
            std::string at = last_traced_line(run.outcome.trace);
            char text[64];
            snprintf(text, sizeof text, "timed out after %g s", options.timeout_s);
            end_with(run, VERDICT_TIMED_OUT, std::string(text) + (at.empty() ? "" : " at " + at));
        } else {
            judge(run, status, emulator_said);
        }
        std::string error;
        if (figures && end != WAIT_INTERRUPTED && !add_profile(run.dir + "/profile.json", run.outcome.figures, error) &&
            run.outcome.verdict == VERDICT_PASSED)
            end_with(run, VERDICT_FAILED, error);
        if (options.record && run.outcome.verdict == VERDICT_PASSED) {
            std::string target = test.recording.empty()
                                     ? test.script.substr(0, test.script.rfind('.')) + ".rec"
                                     : test.recording;
            if (keep_recording(run.dir + "/new.rec", target, params, &error))
                run.outcome.message = "recorded " + base_of(target);
            else
                end_with(run, VERDICT_FAILED, error);
        }
    } else {
        kill(talvane, SIGKILL);
        wait_child(talvane, Clock::now() + std::chrono::hours(1), false);
    }
    kill(-talvane, SIGKILL);   // anything the script started (SHELL) goes with its test
    reap(talvane);
}

// The test's private folder holds only files that the test made (the socket, the outputs):
// every one goes, then the folder.
void remove_dir(const std::string& dir) {
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) unlink((dir + "/" + e->d_name).c_str());
        closedir(d);
    }
    rmdir(dir.c_str());
}

}  // namespace

TestOutcome run_test(const TestCase& test, const TestOptions& options) {
    auto start = Clock::now();
    TestRun run{test, options, {}, ""};
    std::string unreadable = script_readable(test.script);
    if (!unreadable.empty()) {
        end_with(run, VERDICT_NOT_RUN, unreadable);
    } else if (test.recording.empty() && !options.record) {
        end_with(run, VERDICT_NO_RECORDING, "no recording beside the script: `tvldebug --test --record` makes one");
    } else {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/tvldebug-test-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data())) {
            end_with(run, VERDICT_NOT_RUN, std::string("cannot make a temporary directory: ") + strerror(errno));
        } else {
            run.dir = name.data();
            run_in(run);
            remove_dir(run.dir);
        }
    }
    run.outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return run.outcome;
}
