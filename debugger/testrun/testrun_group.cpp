// testrun_group: the processes of a test's process group -- finding them, ending them -- and
// the run's watcher, which outlives the runner however it ends (SIGKILL included) and then
// ends every test group still running and removes the tests' private folders.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

#include "debugger/testrun/testrun.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int WATCHER_STOP_MS = 2000;   // the members' time to end on SIGTERM once the runner is gone
constexpr int POLL_MS = 10;
constexpr int REMOVE_TRIES = 100;       // a folder a process still writes to is tried again

// The process group of /proc/PID/stat, 0 for a process that is gone or a zombie (which holds
// nothing but its status). The command name in parentheses may hold anything: the fields are
// read after its last ')'.
pid_t group_of(const char* pid) {
    char path[64], text[512];
    snprintf(path, sizeof path, "/proc/%s/stat", pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return 0;
    text[n] = '\0';
    const char* close_paren = strrchr(text, ')');
    char state = 0;
    int parent = 0, group = 0;
    if (!close_paren || sscanf(close_paren + 1, " %c %d %d", &state, &parent, &group) != 3) return 0;
    return state == 'Z' || state == 'X' ? 0 : static_cast<pid_t>(group);
}

bool has(const std::vector<pid_t>& list, pid_t pid) { return std::find(list.begin(), list.end(), pid) != list.end(); }

// The watcher's view of the run: the groups and folders of the tests that have not ended.
struct Watched {
    std::set<pid_t> groups;
    std::set<std::string> folders;
};

// Takes one note; a note that a runner does not write (a group id below 2, a folder not
// named as the runner names them) is passed over.
void take_note(const WatchNote& note, Watched& w) {
    std::string dir(note.dir, strnlen(note.dir, sizeof note.dir));
    const char* base = strrchr(dir.c_str(), '/');
    bool folder = base && strncmp(base + 1, TEST_DIR_PREFIX, strlen(TEST_DIR_PREFIX)) == 0;
    switch (note.what) {
    case WATCH_GROUP: if (note.group > 1) w.groups.insert(note.group); break;
    case WATCH_GROUP_DONE: w.groups.erase(note.group); break;
    case WATCH_FOLDER: if (folder) w.folders.insert(dir); break;
    case WATCH_FOLDER_DONE: w.folders.erase(dir); break;
    default: break;
    }
}

// Empties and removes a test's folder, again while a process that is ending still writes to it.
void remove_when_empty(const std::string& dir) {
    for (int i = 0; i < REMOVE_TRIES; ++i) {
        remove_test_dir(dir);
        if (access(dir.c_str(), F_OK) != 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
    }
}

// Waits up to `wait_ms` for the members to end: true when none is left.
bool wait_group_members(const std::vector<pid_t>& groups, const std::vector<pid_t>& spared, int wait_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        if (group_members(groups, spared).empty()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
    }
}

// `dir` emptied but of `kept`; its folders too, emptied and removed, `depth` levels down
// (the runner makes a worker's folder and its two halves, nothing deeper).
void empty_folder(const std::string& dir, const std::vector<std::string>& kept, int depth) {
    DIR* d = opendir(dir.c_str());
    while (dirent* e = d ? readdir(d) : nullptr) {
        std::string name = e->d_name;
        if (name == "." || name == ".." || std::find(kept.begin(), kept.end(), name) != kept.end()) continue;
        std::string path = dir + "/" + name;
        if (unlink(path.c_str()) != 0 && errno == EISDIR && depth > 0) {
            empty_folder(path, {}, depth - 1);
            rmdir(path.c_str());
        }
    }
    if (d) closedir(d);
}

}  // namespace

std::vector<pid_t> group_members(const std::vector<pid_t>& groups, const std::vector<pid_t>& spared) {
    std::vector<pid_t> found;
    DIR* d = opendir("/proc");
    while (dirent* e = d ? readdir(d) : nullptr) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        pid_t pid = static_cast<pid_t>(atoi(e->d_name));
        if (!has(spared, pid) && has(groups, group_of(e->d_name))) found.push_back(pid);
    }
    if (d) closedir(d);
    return found;
}

void signal_group_members(const std::vector<pid_t>& groups, const std::vector<pid_t>& spared, int signal) {
    for (pid_t pid : group_members(groups, spared)) kill(pid, signal);
}

void end_group_members(const std::vector<pid_t>& groups, const std::vector<pid_t>& spared, int wait_ms) {
    signal_group_members(groups, spared, SIGTERM);
    // A member may start another before it ends: those are found on each look.
    while (!wait_group_members(groups, spared, wait_ms)) signal_group_members(groups, spared, SIGKILL);
}

void empty_test_dir(const std::string& dir, const std::vector<std::string>& kept) { empty_folder(dir, kept, 1); }

void remove_test_dir(const std::string& dir) {
    empty_test_dir(dir, {});
    rmdir(dir.c_str());
}

void watch_note(int fd, WatchWhat what, pid_t group, const std::string& dir) {
    if (fd < 0) return;
    WatchNote note{};
    note.what = what;
    note.group = group;
    memcpy(note.dir, dir.data(), std::min(dir.size(), sizeof note.dir));
    // One write of less than PIPE_BUF: whole, never mixed with another worker's note.
    while (write(fd, &note, sizeof note) < 0 && errno == EINTR) {}
}

int testrun_watch_main(int argc) {
    // Only as the runner starts it, the notes' pipe as descriptor WATCH_FD.
    struct stat st;
    if (argc != 3 || fstat(WATCH_FD, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        fprintf(stderr, "tvldebug: %s is started by tvldebug --test, not by hand\n", WATCH_FORM);
        return 2;
    }
    // The stop signals are for the runner; the watcher ends when its pipe does.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(s, SIG_IGN);
    Watched watched;
    WatchNote note;
    size_t have = 0;
    for (;;) {
        ssize_t n = read(WATCH_FD, reinterpret_cast<char*>(&note) + have, sizeof note - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<size_t>(n);
        if (have < sizeof note) continue;
        take_note(note, watched);
        have = 0;
    }
    // The runner has gone: what its tests left goes too (after a run that ended normally,
    // nothing is left).
    std::vector<pid_t> groups(watched.groups.begin(), watched.groups.end());
    if (!groups.empty()) end_group_members(groups, {getpid()}, WATCHER_STOP_MS);
    for (const std::string& dir : watched.folders) remove_when_empty(dir);
    return 0;
}
