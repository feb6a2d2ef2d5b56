// testrun_exec: one test -- a private emulator with the replay host (the live host for
// --record) and the script's `--batch` session on a worker, both in one process group of
// their own, which the run's watcher ends should the runner go, so that a timeout, an
// interruption or the runner's end ends everything the test started; the verdict from the
// session's status, its standard error and the emulator's.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "debugger/testrun/testrun.h"
#include "platform/child.h"
#include "platform/regular_file.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int STOP_WAIT_MS = 5000;     // a process asked to end has ended within this
constexpr int BATCH_STOP_MS = 500;     // a batch run that is not waiting on the emulator ends within this
constexpr size_t TRACE_KEPT = 256 * 1024;
// A worker's private folder has two halves that its tests take in turn: a test's emulator
// may still be ending as the next test starts. The files that every test writes stay from
// one test to the next (each opened anew and emptied), so that a test makes few files.
constexpr const char* HALVES[] = {"/0", "/1"};
constexpr const char* KEPT_FILES[] = {"talvane.err", "batch.err"};


// The test's CPU free for another test: its session has ended (its emulator ends on its own).
void release_cpu(TestRun& run) {
    cpu_release(run.cpus, run.cpu);
    run.cpu = -1;
}

// A test's emulator and its session answer each other several times a line: on one CPU
// each answer is a switch between two processes, across CPUs a wake-up of another CPU,
// which costs several times more. So both run on one CPU, chosen anew for each test: the
// one the scheduler runs this thread on as the test begins (so that runs side by side, and
// other programs, are spread as the scheduler spreads them) unless another test holds it
// (testrun_cpus.cpp); the emulator inherits it from the thread that starts it. `run.cpu` is
// left -1 when the thread may run on one CPU only or the CPU cannot be set.
pid_t spawn_on_a_cpu(TestRun& run, const Spawn& s) {
    cpu_set_t all, one;
    int here = sched_getcpu();
    if (here >= 0 && sched_getaffinity(0, sizeof all, &all) == 0 && CPU_COUNT(&all) > 1)
        run.cpu = cpu_claim(run.cpus, all, here, run.worker.cpu);
    bool pinned = run.cpu >= 0;
    if (pinned) {
        CPU_ZERO(&one);
        CPU_SET(run.cpu, &one);
        pinned = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    pid_t pid = spawn(s);
    int error = errno;
    if (pinned) {
        sched_setaffinity(0, sizeof all, &all);
        run.worker.cpu = run.cpu;
    } else {
        release_cpu(run);
    }
    errno = error;
    return pid;
}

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

// Waits for the worker's job to end until `deadline` (its wait status into `status`).
WaitEnd wait_job(TestWorker& worker, Clock::time_point deadline, bool interruptible, int* status) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (worker_wait(worker, static_cast<int>(left < 50 ? (left > 0 ? left : 0) : 50), status)) return WAIT_EXITED;
        if (interruptible && testrun_interrupted()) return WAIT_INTERRUPTED;
        if (left <= 0) return WAIT_TIMED_OUT;
    }
}

int reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return status;
}

// `pid`, asked to end, made to end after STOP_WAIT_MS; ended but not reaped.
void end_child(pid_t pid) {
    if (wait_child(pid, Clock::now() + std::chrono::milliseconds(STOP_WAIT_MS), false) != WAIT_EXITED) {
        kill(pid, SIGKILL);
        wait_child(pid, Clock::now() + std::chrono::hours(1), false);
    }
}

// The last `keep` bytes of a file the test's processes wrote (a trace may grow without
// bound), with a note of how much came before.
std::string read_text(const std::string& path, size_t keep = TRACE_KEPT) {
    int fd = regular_file_open(path.c_str(), nullptr);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0) close(fd);
        return "";
    }
    size_t size = static_cast<size_t>(st.st_size);
    size_t from = size > keep ? size - keep : 0;
    std::string text(size - from, '\0');
    size_t got = 0;
    for (ssize_t n; got < text.size(); got += static_cast<size_t>(n)) {
        n = pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(from + got));
        if (n < 0 && errno == EINTR) n = 0;
        else if (n <= 0) break;
    }
    close(fd);
    text.resize(got);
    if (from > 0) text = "[... " + std::to_string(from) + " bytes before]\n" + text;
    return text;
}

// The first OUTPUT_KEPT bytes of what a test's session wrote on standard output, and how
// many came after them.
void read_output(const std::string& path, TestOutcome& outcome) {
    outcome.output.clear();
    outcome.output_cut = 0;
    int fd = regular_file_open(path.c_str(), nullptr);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0) close(fd);
        return;
    }
    size_t size = static_cast<size_t>(st.st_size);
    outcome.output.resize(size < OUTPUT_KEPT ? size : OUTPUT_KEPT);
    size_t got = 0;
    for (ssize_t n; got < outcome.output.size(); got += static_cast<size_t>(n)) {
        n = pread(fd, outcome.output.data() + got, outcome.output.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) n = 0;
        else if (n <= 0) break;
    }
    close(fd);
    outcome.output.resize(got);
    outcome.output_cut = size - got;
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

// The "FILE:LINE: " that a line of a batch trace starts with (the first ":DIGITS: " in it),
// "" when it names no script line.
std::string line_prefix(const std::string& line) {
    for (size_t colon = line.find(':'); colon != std::string::npos; colon = line.find(':', colon + 1)) {
        size_t end = line.find_first_not_of("0123456789", colon + 1);
        if (end != std::string::npos && end > colon + 1 && line.compare(end, 2, ": ") == 0) return line.substr(0, end + 2);
    }
    return "";
}

// The line that runs, from a batch trace: it names each line ("FILE:LINE: text") before the
// line runs, and what the line says (a note, an error) comes after with the same FILE:LINE,
// its SHELL commands' output between. So the running line is the first of the last lines
// that name one FILE:LINE.
std::string running_line(const std::string& trace) {
    std::vector<std::string> lines = lines_of(trace);
    std::string prefix, found;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        std::string p = line_prefix(*it);
        if (p.empty()) continue;
        if (!prefix.empty() && p != prefix) break;
        prefix = p;
        found = *it;
    }
    return found;
}

std::string dir_of(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }
std::string base_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The new recording in place of the old one, with the old one's header comments.
bool keep_recording(const std::string& made, const std::string& target, const std::vector<std::string>& comments,
                    std::string* error) {
    std::string text = read_text(made, SIZE_MAX);
    if (text.empty() || text.find('\n') == std::string::npos) {
        *error = "the emulator wrote no recording";
        return false;
    }
    text = with_header_comments(text, comments);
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

void end_with(TestRun& run, TestVerdict verdict, std::string message) {
    run.outcome.verdict = verdict;
    run.outcome.message = std::move(message);
}

// A session that is stopped (a timeout, an interruption): it ends first, with what it
// started (a SHELL command), the emulator (`talvane`, 0 for none) spared so that the session
// can give it its settings back. A session that waits on the emulator (a long WAIT) notices
// its end only when the emulator's answer comes: after BATCH_STOP_MS the emulator is asked
// to end too. A session that still does not end is killed, and its worker replaced.
// A member the session starts after the first look (a SHELL command that was being started
// as the stop came) is found on a later look, so the session never waits on it.
bool job_ended_within(TestWorker& worker, pid_t child, pid_t talvane, int ms, int* status) {
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (wait_job(worker, std::min(deadline, Clock::now() + std::chrono::milliseconds(50)), false, status) != WAIT_EXITED) {
        if (Clock::now() >= deadline) return false;
        if (talvane > 0) signal_group_members({talvane}, {talvane, child}, SIGTERM);
    }
    return true;
}

void stop_job(TestWorker& worker, pid_t child, pid_t talvane) {
    int status = 0;
    if (talvane > 0) signal_group_members({talvane}, {talvane}, SIGTERM);
    kill(child, SIGTERM);   // (also should /proc not tell the group's members)
    if (job_ended_within(worker, child, talvane, BATCH_STOP_MS, &status)) return;
    if (talvane > 0) kill(talvane, SIGTERM);
    if (job_ended_within(worker, child, talvane, STOP_WAIT_MS, &status)) return;
    kill(child, SIGKILL);
    wait_job(worker, Clock::now() + std::chrono::hours(1), false, &status);
}

// Runs `job` on the test's worker until it ends or the test's time is up (or the run is
// interrupted: then it is stopped): how it ended, its wait status, and when the time ran
// out the line that ran then (`at`, read from the trace before anything is stopped).
WaitEnd run_job(TestRun& run, const WorkerJob& job, pid_t talvane, int* status, std::string* at) {
    pid_t child = worker_start(run.worker, job);
    if (child < 0) return WAIT_NOT_STARTED;
    auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(run.options.timeout_s * 1000));
    WaitEnd end = wait_job(run.worker, deadline, true, status);
    if (end == WAIT_TIMED_OUT && at) *at = running_line(read_text(job.err_path));
    if (end != WAIT_EXITED) stop_job(run.worker, child, talvane);
    return end;
}

// --strict: what `tvldebug --check` says about the script fails the test before it runs.
bool passes_check(TestRun& run) {
    WorkerJob check;
    check.argv = {run.options.tvldebug, "--check", run.test.script};
    check.cwd = dir_of(run.test.script);
    check.err_path = run.dir + "/check.err";
    int status = 0;
    WaitEnd end = run_job(run, check, 0, &status, nullptr);
    if (end == WAIT_NOT_STARTED) {
        end_with(run, VERDICT_NOT_RUN, "cannot start tvldebug --check");
        return false;
    }
    if (end != WAIT_EXITED) {
        end_with(run, end == WAIT_INTERRUPTED ? VERDICT_INTERRUPTED : VERDICT_NOT_RUN, "--check did not end");
        return false;
    }
    std::string said = read_text(check.err_path);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && said.empty()) return true;
    run.outcome.trace = said;
    std::vector<std::string> lines = lines_of(said);
    end_with(run, VERDICT_NOT_RUN, "--strict: " + (lines.empty() ? std::string("--check failed") : lines.front()));
    return false;
}

// Waits for the emulator's newline on `ready` (--ready-fd), which it writes once its socket
// serves; false (the test's verdict set) when it ended first, closing the pipe unwritten.
bool emulator_ready(TestRun& run, int ready) {
    ReadyEnd end = wait_emulator_ready(ready, EMULATOR_START_MS, testrun_interrupted);
    if (end == READY_SERVING) return true;
    if (end == READY_GIVEN_UP) {
        end_with(run, testrun_interrupted() ? VERDICT_INTERRUPTED : VERDICT_NOT_RUN,
                 "the emulator did not answer on its socket");
        return false;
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

// The emulator's socket: a name of its own for each test of the worker, since the emulator
// keeps a queue across its restarts by the socket's path.
std::string socket_path(const TestRun& run) { return run.dir + "/api-" + std::to_string(run.worker.tests) + ".sock"; }

// The folder of the worker's next test, "" with `error` when it cannot be made: a half of
// the worker's private folder, which its first test makes (in TMPDIR, else /tmp).
std::string test_folder(TestWorker& worker, const TestOptions& options, std::string& error) {
    if (worker.dir.empty()) {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/" + TEST_DIR_PREFIX + "XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data())) {
            error = std::string("cannot make a temporary directory: ") + strerror(errno);
            return "";
        }
        worker.dir = name.data();
        watch_note(options.watch_fd, WATCH_FOLDER, 0, worker.dir);
        for (const char* half : HALVES)
            if (mkdir((worker.dir + half).c_str(), 0700) != 0 && error.empty())
                error = std::string("cannot make a temporary directory: ") + strerror(errno);
        if (!error.empty()) {
            remove_test_dir(worker.dir);
            watch_note(options.watch_fd, WATCH_FOLDER_DONE, 0, worker.dir);
            worker.dir.clear();
            return "";
        }
    }
    ++worker.tests;
    return worker.dir + HALVES[worker.tests % 2];
}

// The test in its private folder up to its session's end, its emulator asked to end then.
void run_in(TestRun& run, const std::function<void()>& meanwhile) {
    const TestCase& test = run.test;
    const TestOptions& options = run.options;
    if (options.strict && !passes_check(run)) return;
    std::string socket = socket_path(run);
    Spawn emulator;
    if (options.record)
        emulator.argv = {options.talvane, "--foreground", "--socket", socket, "--host", options.host,
                         "--record", run.dir + "/new.rec", "--ready-fd", std::to_string(PASSED_FD), "/W"};
    else
        emulator.argv = replay_emulator_argv(options.talvane, socket, test.recording);
    emulator.cwd = dir_of(test.script);
    emulator.err_path = run.dir + "/talvane.err";
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        end_with(run, VERDICT_NOT_RUN, std::string("cannot make a pipe: ") + strerror(errno));
        return;
    }
    emulator.passed_fd = ready[1];
    // A live host of --record (a program of exec:) is not held to one CPU.
    pid_t talvane = options.record ? spawn(emulator) : spawn_on_a_cpu(run, emulator);
    int spawn_error = errno;
    if (talvane > 0) watch_note(options.watch_fd, WATCH_GROUP, talvane, "");
    close(ready[1]);
    meanwhile();
    bool started = talvane > 0 && emulator_ready(run, ready[0]);
    close(ready[0]);
    if (talvane < 0) {
        end_with(run, VERDICT_NOT_RUN, std::string("cannot start the emulator: ") + strerror(spawn_error));
        return;
    }
    run.talvane = talvane;
    if (!started) {
        kill(talvane, SIGKILL);
        return;
    }
    WorkerJob batch;
    batch.argv = {options.tvldebug, "--batch"};
    if (!options.coverage.empty() || !options.profile.empty())
        batch.argv.insert(batch.argv.end(), {"--profile", run.dir + "/profile.json"});
    batch.argv.push_back(base_of(test.script));
    batch.argv.insert(batch.argv.end(), run.header.params.begin(), run.header.params.end());
    batch.cwd = emulator.cwd;
    batch.err_path = run.dir + "/batch.err";
    batch.out_path = run.dir + "/batch.out";
    batch.socket = socket;
    batch.group = talvane;
    batch.cpu = run.cpu;
    run.end = run_job(run, batch, talvane, &run.status, &run.at);
    release_cpu(run);
    run.ran = true;
    kill(talvane, SIGTERM);   // waited for by finish_test, while the next test starts
}

// The verdict of a session that ran, its emulator ended.
void judge_run(TestRun& run) {
    const TestOptions& options = run.options;
    run.outcome.trace = read_text(run.dir + "/batch.err");
    read_output(run.dir + "/batch.out", run.outcome);
    std::string emulator_said = read_text(run.dir + "/talvane.err");
    if (!emulator_said.empty()) run.outcome.trace += "--- the emulator's standard error ---\n" + emulator_said;
    if (run.end == WAIT_NOT_STARTED) end_with(run, VERDICT_NOT_RUN, "cannot start tvldebug --batch");
    else if (run.end == WAIT_INTERRUPTED) end_with(run, VERDICT_INTERRUPTED, "interrupted");
    else if (run.end == WAIT_TIMED_OUT) {
        char text[64];
        snprintf(text, sizeof text, "timed out after %g s", options.timeout_s);
        end_with(run, VERDICT_TIMED_OUT, std::string(text) + (run.at.empty() ? "" : " at " + run.at));
    } else {
        judge(run, run.status, emulator_said);
    }
    std::string error;
    bool figures = !options.coverage.empty() || !options.profile.empty();
    if (figures && run.end != WAIT_INTERRUPTED && !add_profile(run.dir + "/profile.json", run.outcome.figures, error) &&
        run.outcome.verdict == VERDICT_PASSED)
        end_with(run, VERDICT_FAILED, error);
    if (options.record && run.outcome.verdict == VERDICT_PASSED) {
        const TestCase& test = run.test;
        std::string target = test.recording.empty() ? test.script.substr(0, test.script.rfind('.')) + ".rec"
                                                    : test.recording;
        // The output is the snapshot of the same run, written once the recording is whole.
        std::string kept;
        if (!keep_recording(run.dir + "/new.rec", target, run.header.comments, &error))
            end_with(run, VERDICT_FAILED, error);
        else if (run.header.output_compared && !keep_output(test, target, run.dir + "/batch.out", &kept, &error))
            end_with(run, VERDICT_FAILED, "recorded " + base_of(target) + ", but " + error);
        else
            run.outcome.message = "recorded " + base_of(target) + (kept.empty() ? "" : " and " + kept);
    } else if (!options.record && run.outcome.verdict == VERDICT_PASSED && run.header.output_compared) {
        compare_output(run.test, run.dir + "/batch.out", run.outcome);
    }
}

}  // namespace

void run_test(TestRun& run, const std::function<void()>& meanwhile) {
    const TestCase& test = run.test;
    const TestOptions& options = run.options;
    run.start = Clock::now();
    bool waited = false;
    auto once = [&] {
        if (!waited && meanwhile) meanwhile();
        waited = true;
    };
    std::string unreadable = script_readable(test.script), bad_header;
    // The recording is named by its file name when it is beside the script, else by its
    // whole path (a link to another folder or to a device).
    std::string shown = dir_of(test.recording) == dir_of(test.script) ? base_of(test.recording) : test.recording;
    if (!unreadable.empty()) {
        end_with(run, VERDICT_NOT_RUN, unreadable);
    } else if (!test.recording.empty() && !read_recording_header(test.recording, shown, run.header, bad_header)) {
        end_with(run, options.record ? VERDICT_NOT_RUN : VERDICT_BAD_RECORDING, "the recording does not play: " + bad_header);
    } else if (run.header.skipped) {
        end_with(run, VERDICT_SKIPPED, run.header.skip_reason);
    } else if (test.recording.empty() && !options.record) {
        end_with(run, VERDICT_NO_RECORDING, "no recording beside the script: `tvldebug --test --record` makes one");
    } else {
        std::string error;
        run.dir = test_folder(run.worker, run.options, error);
        if (run.dir.empty())
            end_with(run, VERDICT_NOT_RUN, error);
        else if (socket_path(run).size() >= sizeof(sockaddr_un{}.sun_path))
            end_with(run, VERDICT_NOT_RUN, "the temporary directory's path is too long for a socket: " + run.dir);
        else
            run_in(run, once);
    }
    once();
}

TestOutcome finish_test(TestRun& run) {
    release_cpu(run);   // a test that ended before its session ran
    if (run.talvane > 0) {
        end_child(run.talvane);
        if (run.ran) judge_run(run);
        kill(-run.talvane, SIGKILL);   // anything the script started (SHELL) goes with its test
        watch_note(run.options.watch_fd, WATCH_GROUP_DONE, run.talvane, "");
        reap(run.talvane);
        run.talvane = 0;
    }
    if (!run.dir.empty()) {
        empty_test_dir(run.dir, {std::begin(KEPT_FILES), std::end(KEPT_FILES)});
        run.dir.clear();
    }
    run.outcome.seconds = std::chrono::duration<double>(Clock::now() - run.start).count();
    return run.outcome;
}

void tests_done(TestWorker& worker, const TestOptions& options) {
    if (!worker.dir.empty()) {
        remove_test_dir(worker.dir);
        watch_note(options.watch_fd, WATCH_FOLDER_DONE, 0, worker.dir);
        worker.dir.clear();
    }
    worker_finish(worker);
}

bool testrun_watcher_begin(TestOptions& options) {
    int watch[2];
    if (pipe2(watch, O_CLOEXEC) != 0) return false;
    Spawn watcher;
    watcher.argv = {options.tvldebug, "--test", WATCH_FORM};
    watcher.passed_fd = watch[0];
    watcher.ends_with_runner = false;   // it is what outlives the runner
    options.watcher = spawn(watcher);
    int error = errno;
    close(watch[0]);
    if (options.watcher < 0) {
        close(watch[1]);
        errno = error;
        return false;
    }
    options.watch_fd = watch[1];
    return true;
}

void testrun_watcher_end(TestOptions& options) {
    if (options.watch_fd < 0) return;
    close(options.watch_fd);   // every test has ended: the watcher has nothing to do and ends
    options.watch_fd = -1;
    reap(options.watcher);
}
