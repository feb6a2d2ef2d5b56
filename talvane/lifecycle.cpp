// lifecycle: pid file, --stop and the clean shutdown.
#include "talvane/lifecycle.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/regular_file.h"
#include "talvane/cancel.h"
#include "talvane/host.h"
#include "talvane/host_record.h"
#include "talvane/journal.h"
#include "talvane/queue.h"
#include "talvane/queue_store.h"
#include "talvane/server.h"
#include "talvane/state.h"
#include "talvane/transfer.h"
#include "talvane/tvl.h"

// Ties an emulator process to the socket it serves through a pid file beside that socket, which a
// later run reads to stop the emulator or report on it. Within the emulator, the signals are
// blocked first, then one thread waits for them, and a flag set once serving begins decides
// between a bare exit and a full shutdown. The full shutdown runs the stored ON commands, removes
// the socket and pid file, and closes the outputs with the journal last. In the leak-checked build
// that last closing is left to the path through main.
std::string lifecycle_pid_path(const std::string& socket) { return socket + ".pid"; }

// The pid goes to a temporary name first, created afresh (never through a link or into a
// file that is already there), then renamed over the pid file, which a reader therefore sees
// whole or not at all. A leftover temporary name is removed, not followed.
bool lifecycle_write_pid(const std::string& socket, std::string* error) {
    std::string path = lifecycle_pid_path(socket);
    std::string tmp = path + ".new";
    int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = open(tmp.c_str(), flags, 0644);
    // Tried once more only: if the name is taken again after the unlink, O_EXCL fails and the
    // caller gets the error.
    if (fd < 0 && errno == EEXIST && unlink(tmp.c_str()) == 0) fd = open(tmp.c_str(), flags, 0644);
    if (fd < 0) {
        *error = "cannot write " + path + ": " + strerror(errno);
        return false;
    }
    char text[32];
    int n = snprintf(text, sizeof text, "%ld\n", static_cast<long>(getpid()));
    // A short write counts as a failure, so a cut-off number never reaches the pid file.
    bool ok = write(fd, text, static_cast<size_t>(n)) == n;
    // close comes first in the chain so that the descriptor is released even after a failed write;
    // `ok` then keeps the rename from happening.
    ok = close(fd) == 0 && ok && rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        *error = "cannot write " + path + ": " + strerror(errno);
        unlink(tmp.c_str());
    }
    return ok;
}

// A file that is missing or unreadable gives an empty string, the same as an empty file; callers
// treat both as "nothing there".
static std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A live (not zombie) process?
static bool process_alive(long pid) {
    // Signal 0 only probes. EPERM still means that the process exists, so ESRCH alone counts as
    // gone.
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    // The name in parentheses may itself hold a parenthesis, so the last one is sought: in "42 (a)
    // b) S 1" it is at index 8 and the state, S, at 10.
    size_t close_paren = stat.rfind(')');
    if (stat.empty() || close_paren == std::string::npos || close_paren + 2 >= stat.size()) return false;
    char state = stat[close_paren + 2];
    // A zombie still answers the probe above until its parent reaps it; counted as alive, it would
    // keep lifecycle_stop waiting until its deadline.
    return state != 'Z' && state != 'X';
}

// Is `pid` a talvane that belongs to this user?
static bool is_our_talvane(long pid) {
    // Pids are reused, so a number from an old pid file may now belong to an unrelated process;
    // name and owner are checked before it is signalled.
    std::string dir = "/proc/" + std::to_string(pid);
    std::string comm = read_text(dir + "/comm");
    while (!comm.empty() && (comm.back() == '\n' || comm.back() == ' ')) comm.pop_back();
    if (comm != "talvane") return false;
    std::istringstream status(read_text(dir + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Uid:", 0) == 0) {
            long real = -1;
            // The first number after "Uid:" is the real user id; %ld skips the tab before it.
            if (sscanf(line.c_str() + 4, "%ld", &real) != 1) return false;
            return real == static_cast<long>(getuid());
        }
    }
    return false;
}

// Returns 0 only once the process has been seen to end; each refusal, failure or time-out returns
// 1.
int lifecycle_stop(const std::string& socket) {
    std::string path = lifecycle_pid_path(socket);
    std::string text = read_text(path);
    char* end = nullptr;
    long pid = strtol(text.c_str(), &end, 10);
    if (text.empty()) {
        printf("talvane: no resident copy serves %s (no pid file %s)\n", socket.c_str(), path.c_str());
        return 1;
    }
    // Text without a number parses as 0 and is refused here too. To kill, 0 or a negative value
    // would mean a process group or many processes, and 1 is init.
    if (pid <= 1 || (*end && *end != '\n')) {
        printf("talvane: %s does not hold a process id; nothing stopped\n", path.c_str());
        return 1;
    }
    if (!process_alive(pid)) {
        unlink(path.c_str());
        printf("talvane: no resident copy serves %s (stale pid file removed)\n", socket.c_str());
        return 1;
    }
    if (!is_our_talvane(pid)) {
        printf("talvane: process %ld named in %s is not a talvane of this user; not stopping it\n",
               pid, path.c_str());
        return 1;
    }
    if (kill(static_cast<pid_t>(pid), SIGTERM) != 0) {
        printf("talvane: cannot signal process %ld: %s\n", pid, strerror(errno));
        return 1;
    }
    // Longer than the ten seconds the signal thread grants the ON commands, which run before the
    // process exits.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (process_alive(pid)) {
        if (std::chrono::steady_clock::now() > deadline) {
            printf("talvane: process %ld did not end within 15 seconds\n", pid);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    printf("talvane: stopped the emulator (pid %ld) on %s\n", pid, socket.c_str());
    return 0;
}

// Filled by lifecycle_block_signals and read by the signal thread without a lock, so it must be
// complete before that thread starts.
static sigset_t g_signals;

// Call before any other thread starts: threads inherit the mask, and one with these signals
// unblocked could take the default action, ending the process without the shutdown.
void lifecycle_block_signals() {
    sigemptyset(&g_signals);
    sigaddset(&g_signals, SIGTERM);
    sigaddset(&g_signals, SIGINT);
    sigaddset(&g_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &g_signals, nullptr);
    // Writing to a connection whose peer has gone then fails with EPIPE instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);   // past a file size limit a write fails (the journal says so)
}

// Runs the stored ON commands, in order, waiting at most `limit` for all of them.
static void run_on_commands(std::chrono::seconds limit) {
    std::vector<std::string> commands;
    {
        // Copied so that the state lock is not held while the commands run.
        std::lock_guard<std::mutex> lock(g_state_mutex);
        commands = g_state.on_commands;
    }
    if (commands.empty()) return;
    struct Done {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    // `done` is never reset, so this wait works for one call per process.
    static Done done;  // outlives the runner even when we stop waiting for it
    // The commands are captured by value, since this thread may still be running after the
    // function has returned.
    std::thread([commands] {
        for (const auto& c : commands) {
            int16_t code = tvl_execute(c.c_str(), 0, false);
            journal_line("on " + journal_quote(c) + " -> " + std::to_string(code));
        }
        std::lock_guard<std::mutex> lock(done.m);
        done.done = true;
        done.cv.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(done.m);
    if (!done.cv.wait_for(lock, limit, [] { return done.done; }))
        journal_line("ON commands did not finish in time; ending anyway");
}

// The last of every clean end: the host link closed, the recording's end written, the
// journal written out.
static void close_outputs() {
    // The journal closes last, so a line added during the earlier steps is still written.
    queue_store_close();
    host_close();
    record_stop();
    journal_close();
}

static std::atomic<bool> g_serving{false};

void lifecycle_serving() { g_serving = true; }

void lifecycle_start_signal_thread(const std::string& socket) {
    std::thread([socket] {
        int sig = 0;
        while (sigwait(&g_signals, &sig) != 0) {
        }
        if (!g_serving) {   // during the start: nothing to give back yet, no socket of ours
            journal_line(std::string("ending on signal ") + std::to_string(sig) + " during the start");
            journal_close();
            _exit(1);
        }
        journal_line(std::string("ending on signal ") + std::to_string(sig));
        transfer_stop_all();
        run_on_commands(std::chrono::seconds(10));
        unlink(socket.c_str());
        std::string pid_path = lifecycle_pid_path(socket);
        // Another emulator may have since written its own pid here; the file is removed only if it
        // still names this process.
        if (strtol(read_text(pid_path).c_str(), nullptr, 10) == static_cast<long>(getpid()))
            unlink(pid_path.c_str());
#ifdef TVL_LEAK_CHECKED
        // main returns (lifecycle_finish), so that the leak check sees the emulator's end.
        cancel_all();
        server_stop();
#else
        close_outputs();
        // _exit does not flush stdio buffers, so they are written out first.
        fflush(nullptr);
        _exit(0);
#endif
    }).detach();
}

int lifecycle_finish() {
    cancel_all();
    bool ended = server_end_connections(5000);
    // The call stands left of && so that the worker is stopped even when the connections did not
    // end.
    ended = queue_stop_worker(5000) && ended;
    if (!ended) journal_line("some commands did not end in time");
    close_outputs();
    return 0;
}

// 1,048,576 bytes, checked only when the log is opened, so a single run may write past it.
constexpr off_t LOG_KEEP_MAX = 1 << 20;

// Returns -1 with an empty `error` when the open failed without being flagged unsafe, so the
// caller must look at both.
int lifecycle_open_log(const StateFolder& folder, const std::string& socket, std::string* error) {
    error->clear();
    struct stat st {};
    if (fstatat(folder.fd, LOG_NAME, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_size > LOG_KEEP_MAX)
        renameat(folder.fd, LOG_NAME, folder.fd, LOG_OLD_NAME);
    bool unsafe = false;
    std::string why;
    int fd = state_file_open(folder, LOG_NAME, O_WRONLY | O_CREAT | O_APPEND, &unsafe, &why);
    if (unsafe) *error = why;
    if (fd < 0) return -1;
    char when[64] = "";
    time_t now = time(nullptr);
    struct tm tm;
    if (localtime_r(&now, &tm)) strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S %z", &tm);
    std::string first = std::string(when) + " talvane " + std::to_string(getpid()) + " serves " + socket + "\n";
    // Best effort: the log stays usable even if this first line cannot be written.
    ssize_t w = write(fd, first.data(), first.size());
    (void)w;
    return fd;
}

// Returns 0 only when an emulator is serving and its queue file could be read or is missing.
int lifecycle_status(const std::string& socket) {
    std::string pid_path = lifecycle_pid_path(socket);
    long pid = strtol(read_text(pid_path).c_str(), nullptr, 10);
    // The order matters: a missing pid file gives 0, which must not reach the kill probe.
    bool serving = pid > 1 && process_alive(pid) && is_our_talvane(pid);
    if (serving) printf("talvane: serving %s (pid %ld)\n", socket.c_str(), pid);
    else printf("talvane: no emulator serves %s\n", socket.c_str());
    std::string folder = state_folder_path(socket);
    std::string path = folder + "/" + queue_store_name(socket);
    printf("queue file: %s\n", path.c_str());
    QueueStoreView view;
    std::string text, damage;
    RegularFileError why = regular_file_read(path.c_str(), &text, 16 << 20);
    size_t whole = 0;
    // A missing queue file is no damage: the view stays empty and "waiting: 0" is printed.
    if (why == REGULAR_FILE_OK) queue_store_parse(text, path, &view, &whole, &damage);
    else if (why != REGULAR_FILE_MISSING) damage = "cannot read the queue " + regular_file_message(path.c_str(), why);
    if (!damage.empty()) {
        printf("talvane: %s\n", damage.c_str());
        return 1;
    }
    printf("waiting: %zu\n", view.waiting.size());
    for (const auto& e : view.waiting) printf("  %s\n", journal_quote(e.line).c_str());
    for (const auto& e : view.begun)
        printf("%s: %s\n", serving ? "running" : "begun when the emulator ended, not to be run again",
               journal_quote(e.line).c_str());
    for (const auto& line : view.interrupted)
        printf("had begun when the emulator before this one ended, not run again: %s\n",
               journal_quote(line).c_str());
    printf("log: %s/%s\n", folder.c_str(), LOG_NAME);
    return serving ? 0 : 1;
}
