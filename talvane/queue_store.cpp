// queue_store: the background queue's file (queue_store.h). The file is a header line and
// one record a line, appended with one write each:
//   a SEQ HEX     accepted (the line in hexadecimal: any byte is safe)
//   b SEQ         begun
//   d SEQ         done
//   i HEX         had begun when the emulator before this one ended (not run again)
// A last line without its line end (a power cut during a write) is left out.
#include "talvane/queue_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/regular_file.h"
#include "talvane/lifecycle.h"

constexpr const char* STORE_HEADER = "talvane-queue 1\n";
constexpr size_t STORE_FILE_MAX = 16 << 20;          // a longer file is not a queue's
constexpr off_t STORE_COMPACT_AT = 64 * 1024;        // rewritten past this, even while busy
constexpr off_t STORE_COMPACT_DRAINED_AT = 4 * 1024; // or past this once the queue drains

struct QueueStore {
    std::mutex mu;
    int fd = -1;
    std::string path;
    off_t size = 0;
    uint64_t next_seq = 1;
    std::map<uint64_t, QueueStoreEntry> live;   // accepted and not done, by number
    std::map<uint64_t, bool> begun;             // of those, the ones begun
    std::vector<std::string> interrupted;
    bool failed = false;                        // a write failed: said once
};

static QueueStore store;

std::string queue_store_path(const std::string& socket) {
    uint64_t hash = 1469598103934665603ull;   // FNV-1a of the whole path
    for (unsigned char c : socket) hash = (hash ^ c) * 1099511628211ull;
    size_t slash = socket.rfind('/');
    std::string name = slash == std::string::npos ? socket : socket.substr(slash + 1);
    char tag[24];
    snprintf(tag, sizeof tag, "-%016llx", static_cast<unsigned long long>(hash));
    return lifecycle_state_folder() + "/" + name + tag + ".queue";
}

static std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

static bool unhex(const char* s, std::string* out) {
    out->clear();
    auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    for (; *s; s += 2) {
        int hi = digit(s[0]), lo = hi < 0 ? -1 : digit(s[1]);
        if (lo < 0) return false;
        out->push_back(static_cast<char>(hi * 16 + lo));
    }
    return true;
}

bool queue_store_read(const std::string& path, QueueStoreView* view, std::string* error) {
    *view = QueueStoreView{};
    std::string text;
    RegularFileError why = regular_file_read(path.c_str(), &text, STORE_FILE_MAX);
    if (why == REGULAR_FILE_MISSING) return true;
    if (why != REGULAR_FILE_OK) {
        *error = "cannot read the queue " + regular_file_message(path.c_str(), why);
        return false;
    }
    if (text.empty()) return true;
    if (text.compare(0, strlen(STORE_HEADER), STORE_HEADER) != 0) {
        *error = path + ":1: not a talvane queue file";
        return false;
    }
    std::map<uint64_t, QueueStoreEntry> live;
    std::map<uint64_t, bool> begun;
    size_t pos = strlen(STORE_HEADER);
    int number = 1;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) break;   // cut off by a crash during its write
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        ++number;
        char kind = 0;
        unsigned long long seq = 0;
        char rest[600] = "";
        std::string bytes;
        bool ok = line.size() < 560;
        if (ok && line[0] == 'i') {
            ok = line.size() > 2 && line[1] == ' ' && unhex(line.c_str() + 2, &bytes);
            if (ok) view->interrupted.push_back(bytes);
            if (!ok) break;
            continue;
        }
        int got = ok ? sscanf(line.c_str(), "%c %llu %599s", &kind, &seq, rest) : 0;
        if (kind == 'a' && got == 3 && unhex(rest, &bytes)) live[seq] = {seq, bytes};
        else if (kind == 'b' && got == 2) begun[seq] = true;
        else if (kind == 'd' && got == 2) live.erase(seq), begun.erase(seq);
        else ok = false;
        if (!ok) {
            *error = path + ":" + std::to_string(number) + ": not a record of a talvane queue";
            return false;
        }
    }
    for (const auto& [seq, entry] : live)
        (begun.count(seq) ? view->begun : view->waiting).push_back(entry);
    return true;
}

// Appends one record with one write (lock held); synced when `sync`.
static void append_locked(const std::string& record, bool sync) {
    ssize_t w = store.fd < 0 ? -1 : write(store.fd, record.data(), record.size());
    bool ok = w == static_cast<ssize_t>(record.size()) && (!sync || fdatasync(store.fd) == 0);
    if (w > 0) store.size += w;
    if (!ok && !store.failed) {
        store.failed = true;
        fprintf(stderr, "talvane: cannot write the queue file %s: %s; queued commands are not kept "
                        "across a crash until it can\n", store.path.c_str(), strerror(errno));
    }
    if (ok) store.failed = false;
}

// Writes the file anew with what must be kept, synced, and moves it into place (lock held).
// Nothing to keep: the file is removed.
static bool rewrite_locked() {
    if (store.live.empty() && store.interrupted.empty()) {
        if (store.fd >= 0) close(store.fd);
        store.fd = -1;
        store.size = 0;
        unlink(store.path.c_str());
        return true;
    }
    std::string text = STORE_HEADER;
    for (const std::string& line : store.interrupted) text += "i " + hex(line) + "\n";
    for (const auto& [seq, entry] : store.live) {
        text += "a " + std::to_string(seq) + " " + hex(entry.line) + "\n";
        if (store.begun.count(seq)) text += "b " + std::to_string(seq) + "\n";
    }
    std::string temp = store.path + ".new";
    unlink(temp.c_str());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
              fsync(fd) == 0 && rename(temp.c_str(), store.path.c_str()) == 0;
    if (!ok) {
        if (fd >= 0) close(fd);
        unlink(temp.c_str());
        return false;
    }
    if (store.fd >= 0) close(store.fd);
    store.fd = fd;   // the new file, at its end
    store.size = static_cast<off_t>(text.size());
    std::string folder = store.path.substr(0, store.path.rfind('/'));
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);   // the rename itself survives a power cut
        close(dir);
    }
    return true;
}

bool queue_store_open(const std::string& socket, QueueStoreView* restored, std::string* error) {
    std::lock_guard<std::mutex> lock(store.mu);
    *restored = QueueStoreView{};
    store.path = queue_store_path(socket);
    lifecycle_make_state_folder();
    QueueStoreView old;
    if (!queue_store_read(store.path, &old, error)) {
        store.path.clear();   // left as it is: no line is added to a file that cannot be read
        return false;
    }
    store.live.clear();
    store.begun.clear();
    store.interrupted.clear();
    for (const auto& entry : old.begun) store.interrupted.push_back(entry.line);
    store.next_seq = 1;
    for (const auto& entry : old.waiting) {
        QueueStoreEntry renumbered{store.next_seq++, entry.line};
        store.live[renumbered.seq] = renumbered;
        restored->waiting.push_back(renumbered);
    }
    restored->interrupted = store.interrupted;
    if (!rewrite_locked()) {
        *error = "cannot write the queue file " + store.path + ": " + strerror(errno);
        store.path.clear();
        return false;
    }
    return true;
}

// The file to append to, made when the last rewrite removed it (lock held).
static void ensure_open_locked() {
    if (store.fd >= 0 || store.path.empty()) return;
    int fd = open(store.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return;
    }
    store.fd = fd;
    store.size = st.st_size;
    if (store.size == 0) append_locked(STORE_HEADER, false);
}

uint64_t queue_store_accept(const std::string& line) {
    std::lock_guard<std::mutex> lock(store.mu);
    if (store.path.empty()) return 0;
    ensure_open_locked();
    uint64_t seq = store.next_seq++;
    store.live[seq] = {seq, line};
    append_locked("a " + std::to_string(seq) + " " + hex(line) + "\n", true);
    return seq;
}

void queue_store_begin(uint64_t seq) {
    std::lock_guard<std::mutex> lock(store.mu);
    if (seq == 0 || !store.live.count(seq)) return;
    store.begun[seq] = true;
    append_locked("b " + std::to_string(seq) + "\n", true);
}

void queue_store_done(uint64_t seq, bool drained) {
    std::lock_guard<std::mutex> lock(store.mu);
    if (seq == 0 || !store.live.erase(seq)) return;
    store.begun.erase(seq);
    append_locked("d " + std::to_string(seq) + "\n", false);
    if (store.size > STORE_COMPACT_AT || (drained && store.size > STORE_COMPACT_DRAINED_AT))
        rewrite_locked();
}

void queue_store_close() {
    std::lock_guard<std::mutex> lock(store.mu);
    if (store.path.empty()) return;
    rewrite_locked();
    if (store.fd >= 0) close(store.fd);
    store.fd = -1;
    store.path.clear();
}
