// testrun_worker: the processes that run the tests' sessions. Forked at the run's start,
// before the runner has a thread, each worker is a keeper (a process group of its own) and
// its child; the child takes a job at a time from its pipe and runs the session in process
// -- the debugger's state set fresh, the script's folder current, standard error into the
// test's file, inside the test's process group -- so that a test starts no program but its
// emulator and what its SHELL lines start. A child killed by the runner (a test that did
// not end when asked) is replaced by its keeper. The keeper dies with the runner, the child
// with the keeper, and the watcher ends both groups should either outlive it.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debugger/testrun/testrun.h"
#include "platform/child.h"

namespace {

constexpr uint32_t JOB_MAX = 1024 * 1024;   // a job's bytes: its paths and the script's parameters
constexpr int BEGIN_WAIT_MS = 10000;        // a worker takes a job within this
constexpr int END_WAIT_MS = 5000;           // a worker whose pipe is closed has ended within this

enum AnswerWhat : int32_t { ANSWER_BEGUN = 1, ANSWER_DONE, ANSWER_DIED };
// What a worker tells the runner: its child took the job (BEGUN), ended it (DONE), or died
// (DIED, from the keeper); one write each, less than PIPE_BUF, from either process.
struct Answer {
    AnswerWhat what;
    int32_t pid;
    int32_t status;   // DONE, DIED: a wait status
};

bool write_all(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool read_all(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void answer(int fd, AnswerWhat what, pid_t pid, int status) {
    Answer a{what, pid, status};
    write_all(fd, &a, sizeof a);
}

// A job on the pipe: its length, the group, then each string as its length and bytes.
void put_word(std::string& out, uint32_t n) { out.append(reinterpret_cast<const char*>(&n), sizeof n); }

std::string encode(const WorkerJob& job) {
    std::string body;
    put_word(body, static_cast<uint32_t>(job.group));
    put_word(body, static_cast<uint32_t>(job.cpu));
    put_word(body, static_cast<uint32_t>(4 + job.argv.size()));
    for (const std::string* s : {&job.cwd, &job.err_path, &job.socket, &job.out_path}) {
        put_word(body, static_cast<uint32_t>(s->size()));
        body += *s;
    }
    for (const std::string& a : job.argv) {
        put_word(body, static_cast<uint32_t>(a.size()));
        body += a;
    }
    std::string out;
    put_word(out, static_cast<uint32_t>(body.size()));
    return out + body;
}

// Reads a job; false at the pipe's end (the run is over) or on what the runner never writes.
bool read_job(int fd, WorkerJob& job) {
    uint32_t size = 0;
    if (!read_all(fd, &size, sizeof size) || size > JOB_MAX) return false;
    std::string body(size, '\0');
    if (!read_all(fd, body.data(), size)) return false;
    size_t at = 0;
    auto word = [&](uint32_t& n) {
        if (body.size() - at < sizeof n) return false;
        memcpy(&n, body.data() + at, sizeof n);
        at += sizeof n;
        return true;
    };
    uint32_t group = 0, cpu = 0, count = 0;
    if (!word(group) || !word(cpu) || !word(count) || count < 5) return false;
    std::vector<std::string> strings;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t n = 0;
        if (!word(n) || body.size() - at < n) return false;
        strings.emplace_back(body, at, n);
        at += n;
    }
    job.group = static_cast<pid_t>(group);
    job.cpu = static_cast<int>(cpu);
    job.cwd = strings[0];
    job.err_path = strings[1];
    job.socket = strings[2];
    job.out_path = strings[3];
    job.argv.assign(strings.begin() + 4, strings.end());
    return true;
}

void to_null(int fd) {
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return;
    dup2(null, fd);
    close(null);
}

// One session as a batch child had it: its folder, its standard streams, TALVANE_SOCKET,
// no signal blocked or caught. Its exit status (2 when it cannot be set up, as a child that
// cannot start).
int run_job(const WorkerJob& job, SessionEntry session, const char* runner_socket) {
    int err = open(job.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (err < 0) return 2;
    int out = job.out_path.empty() ? -1 : open(job.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (!job.out_path.empty() && out < 0) {
        close(err);
        return 2;
    }
    cpu_set_t all;
    bool pinned = job.cpu >= 0 && job.cpu < CPU_SETSIZE && sched_getaffinity(0, sizeof all, &all) == 0;
    if (pinned) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(job.cpu, &one);
        pinned = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    dup2(err, 2);
    close(err);
    if (out >= 0) {
        dup2(out, 1);
        close(out);
    }
    int status = 2;
    if (chdir(job.cwd.c_str()) == 0) {
        if (!job.socket.empty()) setenv("TALVANE_SOCKET", job.socket.c_str(), 1);
        else if (runner_socket) setenv("TALVANE_SOCKET", runner_socket, 1);
        else unsetenv("TALVANE_SOCKET");
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        child_signal_defaults();
        std::vector<std::string> words = job.argv;
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        status = session(static_cast<int>(words.size()), argv.data()) & 0xFF;
    }
    fflush(stdout);
    fflush(stderr);
    to_null(1);
    to_null(2);
    if (pinned) sched_setaffinity(0, sizeof all, &all);
    return status;
}

// The child: jobs one after another until the pipe ends.
[[noreturn]] void serve(int requests, int answers, SessionEntry session) {
    const char* socket = getenv("TALVANE_SOCKET");
    std::string runner_socket = socket ? socket : "";
    pid_t self = getpid(), home = getpgrp();
    for (WorkerJob job; read_job(requests, job);) {
        if (job.group > 0) setpgid(0, job.group);   // a test's group gone: its emulator too, the session says so
        answer(answers, ANSWER_BEGUN, self, 0);
        int status = run_job(job, session, socket ? runner_socket.c_str() : nullptr);
        // Out of the test's group before its end is told: the runner then ends the group.
        setpgid(0, home);
        answer(answers, ANSWER_DONE, self, W_EXITCODE(status, 0));
    }
    _exit(0);
}

// True when the runner has closed the requests' pipe and nothing is left in it.
bool requests_closed(int requests) {
    pollfd p{requests, POLLIN, 0};
    int waiting = 0;
    return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) && ioctl(requests, FIONREAD, &waiting) == 0 && waiting == 0;
}

// The keeper: a child at a time, another when one dies while the run goes on.
[[noreturn]] void keep(int requests, int answers, SessionEntry session, pid_t runner) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != runner) _exit(0);
    setpgid(0, 0);
    // The runner's standard streams are the runner's: a worker holds none of them open.
    for (int fd = 0; fd <= 2; ++fd) to_null(fd);
    child_signal_defaults();
    signal(SIGPIPE, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    pid_t self = getpid();
    for (;;) {
        pid_t child = fork();
        if (child == 0) {
            // SIGTERM, as a batch run that ends with its runner gets, to give the emulator back.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != self) _exit(0);
            signal(SIGPIPE, SIG_DFL);
            serve(requests, answers, session);
        }
        if (child < 0) _exit(1);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
        if (requests_closed(requests)) _exit(0);
        answer(answers, ANSWER_DIED, child, status);
    }
}

void end_worker(TestWorker& w, int watch_fd) {
    worker_finish(w);
    if (w.keeper > 0) {
        // It ends once its child has read the pipe's end; after END_WAIT_MS it is made to.
        int fd = static_cast<int>(syscall(SYS_pidfd_open, w.keeper, 0));
        pollfd p{fd, POLLIN, 0};
        if (fd < 0 || poll(&p, 1, END_WAIT_MS) != 1) kill(-w.keeper, SIGKILL);   // it and its idle child
        if (fd >= 0) close(fd);
        kill(-w.keeper, SIGKILL);   // a child that outlived its keeper (its id still the group's while unreaped)
        int status = 0;
        while (waitpid(w.keeper, &status, 0) < 0 && errno == EINTR) {}
        watch_note(watch_fd, WATCH_GROUP_DONE, w.keeper, "");
    }
    if (w.answers >= 0) close(w.answers);
    w = TestWorker{};
}

}  // namespace

bool workers_begin(std::vector<TestWorker>& workers, int count, SessionEntry session, int watch_fd) {
    fflush(stdout);   // nothing buffered is written again by a worker
    fflush(stderr);
    pid_t runner = getpid();
    for (int i = 0; i < count; ++i) {
        int requests[2], answers[2];
        if (pipe2(requests, O_CLOEXEC) != 0) break;
        if (pipe2(answers, O_CLOEXEC) != 0) {
            close(requests[0]);
            close(requests[1]);
            break;
        }
        pid_t pid = fork();
        if (pid == 0) {
            // Only its own ends: the runner's ends of the others' pipes and the watcher's
            // pipe would keep them from seeing the runner's end.
            for (const TestWorker& w : workers) {
                close(w.requests);
                close(w.answers);
            }
            if (watch_fd >= 0) close(watch_fd);
            close(requests[1]);
            close(answers[0]);
            keep(requests[0], answers[1], session, runner);
        }
        int error = errno;
        close(requests[0]);
        close(answers[1]);
        if (pid < 0) {
            close(requests[1]);
            close(answers[0]);
            errno = error;
            break;
        }
        setpgid(pid, pid);   // as the keeper does: whichever runs first
        watch_note(watch_fd, WATCH_GROUP, pid, "");
        workers.push_back(TestWorker{pid, requests[1], answers[0], 0});
    }
    if (static_cast<int>(workers.size()) == count) return true;
    int error = errno;
    workers_end(workers, watch_fd);
    errno = error;
    return false;
}

void worker_finish(TestWorker& worker) {
    if (worker.requests >= 0) close(worker.requests);
    worker.requests = -1;
}

void workers_end(std::vector<TestWorker>& workers, int watch_fd) {
    for (TestWorker& w : workers) worker_finish(w);   // all at once: they end together
    for (TestWorker& w : workers) end_worker(w, watch_fd);
    workers.clear();
}

pid_t worker_start(TestWorker& worker, const WorkerJob& job) {
    worker.child = 0;
    std::string bytes = encode(job);
    if (worker.requests < 0 || !write_all(worker.requests, bytes.data(), bytes.size())) return -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BEGIN_WAIT_MS);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{worker.answers, POLLIN, 0};
        int ready = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR) continue;   // a stop signal: the session is stopped once it runs
        if (ready != 1) return -1;
        Answer a;
        if (!read_all(worker.answers, &a, sizeof a)) return -1;
        // What came before (the end of a child killed after its job) is past.
        if (a.what == ANSWER_BEGUN) return worker.child = a.pid;
    }
}

bool worker_wait(TestWorker& worker, int wait_ms, int* status) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{worker.answers, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left > 0 ? left : 0));
        if (ready < 0 && errno == EINTR) continue;
        if (ready != 1) return false;
        Answer a;
        if (!read_all(worker.answers, &a, sizeof a)) {
            // The keeper is gone: the job with it.
            *status = W_EXITCODE(2, 0);
            worker.child = 0;
            return true;
        }
        if ((a.what == ANSWER_DONE || a.what == ANSWER_DIED) && a.pid == worker.child) {
            *status = a.status;
            worker.child = 0;
            return true;
        }
    }
}
