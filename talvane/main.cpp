// talvane: the background terminal emulator that serves the API of the three programs.
//
// With /W it goes resident (the parent returns to the shell once the socket listens) and
// serves every function; without /W it stays in the foreground and answers only the
// presence probe and a failing api_get_version.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/child.h"
#include "platform/cli.h"
#include "platform/sockpath.h"
#include "talvane/api_serve.h"
#include "talvane/host.h"
#include "talvane/host_record.h"
#include "talvane/journal.h"
#include "talvane/lifecycle.h"
#include "talvane/options.h"
#include "talvane/queue.h"
#include "talvane/queue_store.h"
#include "talvane/server.h"
#include "talvane/state.h"

// Tells the waiting parent how the start went: an empty message is success.
static void report_start(int pipe_fd, const std::string& message) {
    if (pipe_fd < 0) {
        if (!message.empty()) fprintf(stderr, "talvane: %s\n", message.c_str());
        return;
    }
    std::string m = message.empty() ? "OK" : message;
    ssize_t w = write(pipe_fd, m.data(), m.size());
    (void)w;
    close(pipe_fd);
}

// --ready-fd: the starter's descriptor gets a newline once the socket serves, and is closed
// (an emulator that ends before that closes it with nothing written).
static void report_ready(int ready_fd) {
    if (ready_fd < 0) return;
    ssize_t w = write(ready_fd, "\n", 1);
    (void)w;
    close(ready_fd);
}

// A resident copy keeps no descriptor it inherited (a caller's pipes would otherwise stay
// open for as long as the emulator runs), except the report pipe and the --ready-fd one.
static void close_inherited(int keep, int keep_too) {
    DIR* d = opendir("/proc/self/fd");
    if (!d) return;
    std::vector<int> fds;
    while (dirent* e = readdir(d)) {
        int fd = atoi(e->d_name);
        if (fd > 2 && fd != keep && fd != keep_too && fd != dirfd(d)) fds.push_back(fd);
    }
    closedir(d);
    for (int fd : fds) close(fd);
}

// The parent of a resident start: waits for the child's report.
static int wait_for_child(int pipe_fd) {
    std::string msg;
    char buf[512];
    ssize_t n;
    while ((n = read(pipe_fd, buf, sizeof buf)) > 0) msg.append(buf, static_cast<size_t>(n));
    close(pipe_fd);
    if (msg == "OK") return 0;
    fprintf(stderr, "talvane: %s\n", msg.empty() ? "the resident copy ended during its start" : msg.c_str());
    return 1;
}

// The queue's file of this socket, once the socket is ours: what an emulator before this one
// accepted and did not begin runs first; what it had begun is said, never run again. False
// with `*error` when the file breaks the state folder's rule.
static bool restore_queue(const std::string& socket, const StateFolder& folder, std::string* error) {
    QueueStoreView restored;
    std::string note;
    if (!queue_store_open(socket, folder, &restored, &note, error)) return false;
    if (!note.empty()) {
        fprintf(stderr, "talvane: %s\n", note.c_str());
        journal_line("queue: " + note);
    }
    for (const std::string& line : restored.interrupted)
        journal_line("queue " + journal_quote(line) + " had begun when the emulator before this one ended; not run again");
    if (!restored.waiting.empty())
        journal_line("queue: " + std::to_string(restored.waiting.size()) +
                     " accepted commands from before a restart run first");
    queue_restore(restored.waiting);
    return true;
}

// The state folder and its files, by their rule: the queue restored, and a resident
// emulator's log opened (`*log`, -1 without one). False with what to mend.
static bool open_state(const std::string& socket, bool want_log, int* log,
                       std::string* error) {
    *log = -1;
    StateFolder folder;
    bool ok = state_folder_open(socket, {queue_store_name(socket), LOG_NAME, LOG_OLD_NAME}, &folder, error) &&
              restore_queue(socket, folder, error);
    if (ok && want_log) {
        *log = lifecycle_open_log(folder, socket, error);
        ok = error->empty();
    }
    state_folder_close(&folder);
    return ok;
}

static int run(const TalvaneOptions& o, const std::string& socket, int report_fd) {
    lifecycle_block_signals();
    lifecycle_start_signal_thread(socket);
    state_init(o);
    queue_init(static_cast<size_t>(o.opt_queue_bytes));
    api_serve_init(o);
    std::string error;
    if (!o.opt_journal.empty() && !journal_open(o.opt_journal.c_str(), &error)) {
        report_start(report_fd, error);
        return 1;
    }
    // A recording to play back is checked first: a broken one is a broken test, not a host
    // that is merely away.
    std::vector<RecordEvent> replay_events;
    bool replay = o.opt_host.compare(0, 7, "replay:") == 0;
    if (replay && !record_load(o.opt_host.substr(7), &replay_events, &error)) {
        report_start(report_fd, error);
        return 1;
    }
    replay_configure(o.opt_replay_speed, o.opt_replay_exact);
    if (!o.opt_record.empty() && !record_start(o.opt_record, &error)) {
        report_start(report_fd, error);
        return 1;
    }
    int listen_fd = server_listen(socket.c_str(), &error);
    if (listen_fd < 0) {
        report_start(report_fd, error);
        return 1;
    }
    lifecycle_serving();
    if (!lifecycle_write_pid(socket, &error)) {
        unlink(socket.c_str());
        report_start(report_fd, error);
        return 1;
    }
    // Its own messages go to the log once resident (a replay's divergence stays on standard error).
    int log = -1;
    if (o.opt_serve && !open_state(socket, report_fd >= 0 && !replay, &log, &error)) {
        unlink(socket.c_str());
        unlink(lifecycle_pid_path(socket).c_str());
        report_start(report_fd, error);
        return 1;
    }
    if (o.opt_serve) {
        if (!host_open(o.opt_host.c_str(), &error))
            fprintf(stderr, "talvane: no host link (%s); host commands will fail\n", error.c_str());
        queue_start_worker();
    }
    journal_line(std::string("started on ") + socket + (o.opt_serve ? " with API service" : " without API service"));
    report_start(report_fd, "");
    report_ready(o.opt_ready_fd);
    if (report_fd >= 0) {  // resident: let go of the shell's terminal and pipes
        int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            close(devnull);
        }
        if (log >= 0) {
            dup2(log, 2);
            close(log);
        } else if (!replay && devnull >= 0) {
            int null_err = open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (null_err >= 0) {
                dup2(null_err, 2);
                close(null_err);
            }
        }
    }
    server_run(listen_fd);
    return lifecycle_finish();
}

int main(int argc, char** argv) {
    child_end_with_parent();
    TalvaneOptions o;
    std::string error;
    if (!options_parse(argc, argv, &o, &error)) {
        fprintf(stderr, "talvane: %s\nTry 'talvane --help'.\n", error.c_str());
        return 2;
    }
    if (o.opt_help) {
        fputs(options_usage().c_str(), stdout);
        return 0;
    }
    if (o.opt_show_version) {
        cli_print_version("talvane");
        return 0;
    }
    std::string socket = o.opt_socket;
    if (socket.empty()) {
        char path[256];
        if (!sockpath_resolve(path, sizeof path)) {
            fprintf(stderr, "talvane: the socket path does not fit; set TALVANE_SOCKET or --socket\n");
            return 1;
        }
        socket = path;
    }
    // Kept from the host link's programs; an emulator told of a descriptor it lacks says so.
    if (o.opt_ready_fd >= 0 && fcntl(o.opt_ready_fd, F_SETFD, FD_CLOEXEC) != 0) {
        fprintf(stderr, "talvane: --ready-fd %d: %s\n", o.opt_ready_fd, strerror(errno));
        return 2;
    }
    if (o.opt_stop) return lifecycle_stop(socket);
    if (o.opt_status) return lifecycle_status(socket);
    if (!o.opt_serve || o.opt_foreground) return run(o, socket, -1);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        perror("talvane: pipe");
        return 1;
    }
    pid_t pid = fork();
    if (pid < 0) {
        perror("talvane: fork");
        return 1;
    }
    if (pid > 0) {
        close(fds[1]);
        return wait_for_child(fds[0]);
    }
    close(fds[0]);
    close_inherited(fds[1], o.opt_ready_fd);
    setsid();
    return run(o, socket, fds[1]);
}
