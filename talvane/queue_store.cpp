// queue_store: the background queue's file (queue_store.h). The file is a header line and
// one record a line, appended with one write each:
//   a SEQ HEX     accepted (the line in hexadecimal: any byte is safe)
//   b SEQ         begun
//   d SEQ         done
//   i HEX         had begun when the emulator before this one ended (not run again)
// A last line without its line end (a power cut during a write) is left out; a line that is
// no record is skipped, and the file moved aside at the next start.
#include "talvane/queue_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "platform/regular_file.h"

constexpr const char* STORE_HEADER = "talvane-queue 1\n";
constexpr size_t STORE_FILE_MAX = 16 << 20;          // a longer file is not a queue's
constexpr off_t STORE_COMPACT_AT = 64 * 1024;        // rewritten past this, even while busy,
constexpr off_t STORE_COMPACT_DRAINED_AT = 4 * 1024; // or past this once the queue drains,
                                                     // when done records outweigh the kept ones
constexpr off_t LATER_RECORDS = 48;                  // room for a line's "b SEQ" and "d SEQ"
constexpr int ASIDE_TRIES = 100;                     // NAME.bad, NAME.bad.2, ...

struct LiveLine {
    uint64_t seq;
    std::string line;
    bool begun;
};

struct QueueStore {
    std::mutex mu;
    bool open = false;
    StateFolder folder;                         // a descriptor of its own
    std::string name, path;
    int fd = -1;                                // open for appending (-1: not made yet)
    off_t size = 0;                             // up to the last whole record
    off_t reserved = 0;                         // room taken (fallocate) up to here
    off_t kept = 0;                             // what a rewrite would write now
    off_t retry_at = 0;                         // a failed rewrite is tried again from this size
    bool torn = false;                          // a failed write could not be cut back yet
    uint64_t next_seq = 1;
    std::deque<LiveLine> live;                  // accepted and not done, by number
    std::vector<std::string> interrupted;
    bool failed = false;                        // a write failed: said once
};

static QueueStore store;

std::string queue_store_name(const std::string& socket) {
    std::string key = state_socket_path(socket);
    uint64_t hash = 1469598103934665603ull;   // FNV-1a of the whole canonical path
    for (unsigned char c : key) hash = (hash ^ c) * 1099511628211ull;
    size_t slash = key.rfind('/');
    std::string name = slash == std::string::npos ? key : key.substr(slash + 1);
    char tag[24];
    snprintf(tag, sizeof tag, "-%016llx", static_cast<unsigned long long>(hash));
    return name + tag + ".queue";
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

static off_t digits(uint64_t n) {
    off_t d = 1;
    while (n >= 10) n /= 10, ++d;
    return d;
}
// The length of line `seq`'s "a" record, and of its "b" record.
static off_t accepted_size(uint64_t seq, size_t bytes) { return 4 + digits(seq) + 2 * static_cast<off_t>(bytes); }
static off_t begun_size(uint64_t seq) { return 3 + digits(seq); }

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

// One record into the maps; false when the line is none.
static bool take_record(const std::string& line, std::map<uint64_t, QueueStoreEntry>* live,
                        std::map<uint64_t, bool>* begun, QueueStoreView* view) {
    if (line.empty() || line.size() >= 560) return false;
    std::string bytes;
    if (line[0] == 'i') {
        bool ok = line.size() > 2 && line[1] == ' ' && unhex(line.c_str() + 2, &bytes);
        if (ok) view->interrupted.push_back(bytes);
        return ok;
    }
    char kind = 0, rest[600] = "", extra = 0;
    unsigned long long seq = 0;
    int got = sscanf(line.c_str(), "%c %llu %599s %c", &kind, &seq, rest, &extra);
    if (kind == 'a' && got == 3 && unhex(rest, &bytes)) (*live)[seq] = {seq, bytes};
    else if (kind == 'b' && got == 2) (*begun)[seq] = true;
    else if (kind == 'd' && got == 2) live->erase(seq), begun->erase(seq);
    else return false;
    return true;
}

void queue_store_parse(const std::string& text, const std::string& path, QueueStoreView* view,
                       size_t* whole, std::string* damage) {
    *view = QueueStoreView{};
    damage->clear();
    *whole = 0;
    size_t header = strlen(STORE_HEADER);
    if (text.size() < header && text.find('\n') == std::string::npos &&
        std::string(STORE_HEADER).compare(0, text.size(), text) == 0)
        return;   // the first write, cut off
    if (text.compare(0, header, STORE_HEADER) != 0) {
        *damage = path + ":1: not a talvane queue file";
        return;
    }
    std::map<uint64_t, QueueStoreEntry> live;
    std::map<uint64_t, bool> begun;
    size_t pos = header;
    int number = 1;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) break;   // cut off by a crash during its write
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        ++number;
        if (!take_record(line, &live, &begun, view) && damage->empty())
            *damage = path + ":" + std::to_string(number) + ": not a record of a talvane queue";
    }
    *whole = pos;
    for (const auto& [seq, entry] : live)
        (begun.count(seq) ? view->begun : view->waiting).push_back(entry);
}

// The whole of `data`, or false with errno (a short write is followed up for its reason).
static bool write_all(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t w = write(fd, data.data() + done, data.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

// Room for `bytes` from `from`, taken now so that the writes into it cannot find the disk
// full. A file system that offers no fallocate (or not this mode of it) writes without it.
static bool reserve(int fd, off_t from, off_t bytes) {
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, from, bytes) == 0) return true;
    return errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL;
}

// Room for a record of `bytes` and for the later records of every line kept and of this one,
// past what earlier records took already: each record takes only its own share (lock held).
static bool reserve_locked(off_t bytes) {
    off_t from = std::max(store.reserved, store.size);
    off_t to = store.size + bytes + LATER_RECORDS * static_cast<off_t>(store.live.size() + 1);
    if (to <= from) return true;
    if (!reserve(store.fd, from, to - from)) return false;
    store.reserved = to;
    return true;
}

// Says a failure once, and that writing works again (lock held).
static void report_locked(bool ok, const std::string& message) {
    if (!ok && !store.failed)
        fprintf(stderr, "talvane: %s; the queue refuses commands until it can be written\n", message.c_str());
    if (ok && store.failed) fprintf(stderr, "talvane: the queue file %s can be written again\n", store.path.c_str());
    store.failed = !ok;
}

static std::string write_error(int error) {
    return "cannot write the queue file " + store.path + ": " + strerror(error);
}

// Appends one whole record, synced when `sync`; a write that fails part way is cut back to
// the last whole record, so that nothing follows a torn one (lock held). False with errno.
static bool append_locked(const std::string& record, bool sync) {
    if (store.fd < 0) {
        errno = EBADF;
        return false;
    }
    if (store.torn && ftruncate(store.fd, store.size) != 0) return false;
    if (store.torn) store.reserved = store.size;   // the cut gave the room past it back
    store.torn = false;
    if (write_all(store.fd, record) && (!sync || fdatasync(store.fd) == 0)) {
        store.size += static_cast<off_t>(record.size());
        return true;
    }
    int error = errno;
    store.torn = ftruncate(store.fd, store.size) != 0;
    store.reserved = store.size;
    if (!store.torn && sync) fdatasync(store.fd);
    errno = error;
    return false;
}

// Writes the file anew with what must be kept, synced, and moves it into place (lock held).
// Nothing to keep: the file is removed. False with errno, the file left as it was.
static bool rewrite_locked() {
    int dir = store.folder.fd;
    if (store.live.empty() && store.interrupted.empty()) {
        if (store.fd >= 0) close(store.fd);
        store.fd = -1;
        store.size = store.retry_at = store.reserved = 0;
        store.kept = static_cast<off_t>(strlen(STORE_HEADER));
        unlinkat(dir, store.name.c_str(), 0);
        return true;
    }
    std::string text = STORE_HEADER;
    for (const std::string& line : store.interrupted) text += "i " + hex(line) + "\n";
    for (const LiveLine& e : store.live) {
        text += "a " + std::to_string(e.seq) + " " + hex(e.line) + "\n";
        if (e.begun) text += "b " + std::to_string(e.seq) + "\n";
    }
    std::string temp = store.name + ".new";
    unlinkat(dir, temp.c_str(), 0);
    int fd = openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    off_t later = LATER_RECORDS * static_cast<off_t>(store.live.size());
    bool ok = fd >= 0 && reserve(fd, 0, static_cast<off_t>(text.size()) + later) && write_all(fd, text) &&
              fsync(fd) == 0 && renameat(dir, temp.c_str(), dir, store.name.c_str()) == 0;
    if (!ok) {
        int error = errno;
        if (fd >= 0) close(fd);
        unlinkat(dir, temp.c_str(), 0);
        errno = error;
        return false;
    }
    if (store.fd >= 0) close(store.fd);
    store.fd = fd;   // the new file, at its end
    store.size = store.kept = static_cast<off_t>(text.size());
    store.reserved = store.size + later;
    store.retry_at = 0;
    store.torn = false;
    fsync(dir);   // the rename itself survives a power cut
    return true;
}

// The file to append to, made when the last rewrite removed it (lock held). False with
// `*why` when it cannot be had.
static bool ensure_open_locked(std::string* why) {
    if (store.fd >= 0) return true;
    bool unsafe = false;
    int fd = state_file_open(store.folder, store.name, O_WRONLY | O_CREAT | O_APPEND, &unsafe, why);
    if (fd < 0) {
        if (!unsafe) *why = write_error(errno);
        return false;
    }
    struct stat st {};
    fstat(fd, &st);
    store.fd = fd;
    store.size = store.reserved = st.st_size;
    return true;
}

// What a rewrite would write, from the records kept (lock held).
static off_t kept_size_locked() {
    off_t kept = static_cast<off_t>(strlen(STORE_HEADER));
    for (const std::string& line : store.interrupted) kept += 3 + 2 * static_cast<off_t>(line.size());
    for (const LiveLine& e : store.live) kept += accepted_size(e.seq, e.line.size()) + (e.begun ? begun_size(e.seq) : 0);
    return kept;
}

// Moves the file that cannot be used aside under a name of its own; that name, or "".
static std::string move_aside_locked() {
    for (int i = 1; i <= ASIDE_TRIES; ++i) {
        std::string aside = store.name + ".bad" + (i > 1 ? "." + std::to_string(i) : "");
        int dir = store.folder.fd;
        if (renameat2(dir, store.name.c_str(), dir, aside.c_str(), RENAME_NOREPLACE) == 0) {
            fsync(dir);
            return store.folder.path + "/" + aside;
        }
        if (errno != EEXIST) break;
    }
    return "";
}

static void reset_locked() {
    if (store.fd >= 0) close(store.fd);
    state_folder_close(&store.folder);
    store.open = false;
    store.fd = -1;
    store.size = store.retry_at = store.reserved = 0;
    store.kept = static_cast<off_t>(strlen(STORE_HEADER));
    store.torn = store.failed = false;
    store.next_seq = 1;
    store.live.clear();
    store.interrupted.clear();
}

bool queue_store_open(const std::string& socket, const StateFolder& folder, QueueStoreView* restored,
                      std::string* note, std::string* error) {
    std::lock_guard<std::mutex> lock(store.mu);
    *restored = QueueStoreView{};
    note->clear();
    reset_locked();
    store.name = queue_store_name(socket);
    store.path = folder.path + "/" + store.name;
    store.folder = {fcntl(folder.fd, F_DUPFD_CLOEXEC, 3), folder.path};
    bool unsafe = false;
    int fd = state_file_open(store.folder, store.name, O_RDWR | O_APPEND, &unsafe, error);
    if (fd < 0 && unsafe) {
        reset_locked();
        return false;
    }
    std::string text, damage;
    QueueStoreView old;
    size_t whole = 0;
    if (fd < 0 && errno != ENOENT) damage = "cannot read the queue file " + store.path + ": " + strerror(errno);
    if (fd >= 0) {
        RegularFileError why = regular_file_read_fd(fd, &text, STORE_FILE_MAX);
        queue_store_parse(text, store.path, &old, &whole, &damage);
        if (why != REGULAR_FILE_OK) damage = "the queue file " + store.path + " " + regular_file_error_text(why);
    }
    if (!damage.empty()) {
        std::string aside = move_aside_locked();
        if (aside.empty()) {
            *note = damage + " and cannot be moved aside (" + strerror(errno) +
                    "); queued commands are not kept across a crash";
            if (fd >= 0) close(fd);
            reset_locked();
            return true;
        }
        *note = damage + "; moved aside to " + aside + ", its " +
                std::to_string(old.waiting.size()) + " waiting commands run";
        if (fd >= 0) close(fd);
        fd = -1;
    }
    for (const auto& entry : old.begun) {
        store.interrupted.push_back(entry.line);
        store.next_seq = std::max(store.next_seq, entry.seq + 1);
    }
    for (const auto& entry : old.waiting) {
        store.live.push_back({entry.seq, entry.line, false});
        store.next_seq = std::max(store.next_seq, entry.seq + 1);
    }
    restored->waiting = old.waiting;
    restored->interrupted = store.interrupted;
    store.open = true;
    store.kept = kept_size_locked();
    if (rewrite_locked()) {
        if (fd >= 0) close(fd);
        return true;
    }
    // The disk may be full: the file as it is takes the records that follow (its "b" lines
    // still say which had begun). Nothing may follow a torn last line.
    std::string why = write_error(errno);
    if (fd >= 0 && (whole == text.size() || ftruncate(fd, static_cast<off_t>(whole)) == 0)) {
        store.fd = fd;
        store.size = static_cast<off_t>(whole);
        off_t later = LATER_RECORDS * static_cast<off_t>(store.live.size());
        store.reserved = store.size + (reserve(fd, store.size, later) ? later : 0);
        *note += (note->empty() ? "" : "; ") + why + "; the records that follow are added to it as it is";
    } else {
        if (fd >= 0) close(fd);
        *note += (note->empty() ? "" : "; ") + why;
    }
    store.failed = true;
    return true;
}

// Line `seq` among those kept (lock held): the queue runs them in order, so it is the first.
static std::deque<LiveLine>::iterator find_live_locked(uint64_t seq) {
    auto& live = store.live;
    if (seq == 0) return live.end();
    if (!live.empty() && live.front().seq == seq) return live.begin();
    auto it = std::lower_bound(live.begin(), live.end(), seq, [](const LiveLine& e, uint64_t n) { return e.seq < n; });
    return it != live.end() && it->seq == seq ? it : live.end();
}

bool queue_store_accept(const std::string& line, uint64_t* seq) {
    std::lock_guard<std::mutex> lock(store.mu);
    *seq = 0;
    if (!store.open) return true;
    std::string why;
    bool ok = ensure_open_locked(&why);
    uint64_t n = store.next_seq;
    std::string record = std::string(ok && store.size == 0 ? STORE_HEADER : "") + "a " + std::to_string(n) +
                         " " + hex(line) + "\n";
    ok = ok && reserve_locked(static_cast<off_t>(record.size())) && append_locked(record, true);
    if (!ok && why.empty()) why = write_error(errno);
    report_locked(ok, why);
    if (!ok) return false;
    store.next_seq++;
    store.live.push_back({n, line, false});
    store.kept += accepted_size(n, line.size());
    *seq = n;
    return true;
}

void queue_store_begin(uint64_t seq) {
    std::lock_guard<std::mutex> lock(store.mu);
    auto it = find_live_locked(seq);
    if (it == store.live.end()) return;
    it->begun = true;
    store.kept += begun_size(seq);
    bool ok = append_locked("b " + std::to_string(seq) + "\n", true);
    report_locked(ok, ok ? "" : write_error(errno));
}

// The file is written anew once the records of lines done outweigh those it keeps: a rewrite
// costs what it keeps, and at least as many bytes were appended since the last one, so the
// file's upkeep stays linear in the lines run, at any queue size. A rewrite that fails (a full
// disk) leaves the file as it was, and is tried again once as much again has been appended.
void queue_store_done(uint64_t seq, bool drained) {
    std::lock_guard<std::mutex> lock(store.mu);
    auto it = find_live_locked(seq);
    if (it == store.live.end()) return;
    store.kept -= accepted_size(seq, it->line.size()) + (it->begun ? begun_size(seq) : 0);
    if (it == store.live.begin()) store.live.pop_front();
    else store.live.erase(it);
    bool ok = append_locked("d " + std::to_string(seq) + "\n", false);
    report_locked(ok, ok ? "" : write_error(errno));
    bool big = store.size > STORE_COMPACT_AT || (drained && store.size > STORE_COMPACT_DRAINED_AT);
    if (!big || store.size - store.kept <= store.kept || store.size < store.retry_at) return;
    if (!rewrite_locked()) store.retry_at = store.size + store.kept;
}

void queue_store_close() {
    std::lock_guard<std::mutex> lock(store.mu);
    if (store.open) rewrite_locked();
    reset_locked();
}
