// transfer: the file transfers of SEND and RECEIVE between local files and the builtin
// host's file store. A transfer lasts size / TRANSFER-RATE seconds, as over a serial line, and can
// be aborted meanwhile (hard reset, Ctrl-C on the emulator's screen). A received file is
// written to a temporary file beside its target and renamed into place, so an aborted or
// failed transfer leaves no partial file behind.
#include "talvane/transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/dos.h"
#include "platform/regular_file.h"
#include "talvane/cancel.h"
#include "talvane/host.h"
#include "talvane/host_internal.h"
#include "talvane/tvl_host.h"
#include "talvane/tvl_host_parse.h"  // the TVL result codes of a host link

constexpr long TRANSFER_RATE_DEFAULT = 960;            // bytes per second
constexpr size_t TRANSFER_MAX_BYTES = 4 * 1024 * 1024;  // largest file the host store takes
constexpr int TRANSFER_SLICE_MS = 20;

static std::atomic<int> transfers_running{0};
static std::atomic<bool> abort_requested{false};

bool transfer_running() { return transfers_running.load() > 0; }
void transfer_request_abort() {
    if (transfer_running()) abort_requested = true;
}

static long transfer_rate() {
    std::string value;
    if (!tvl_get_setting("TRANSFER-RATE", &value) || value.empty()) return TRANSFER_RATE_DEFAULT;
    char* end = nullptr;
    long rate = strtol(value.c_str(), &end, 10);
    return end && *end == '\0' && rate >= 0 ? rate : TRANSFER_RATE_DEFAULT;
}

// The time the line needs for `size` bytes; false when the transfer was aborted meanwhile.
static bool take_line_time(size_t size, uint64_t generation) {
    long rate = transfer_rate();
    auto end = std::chrono::steady_clock::now();
    if (rate > 0) end += std::chrono::milliseconds(static_cast<long long>(size) * 1000 / rate);
    for (;;) {
        if (abort_requested || host_generation() != generation || !host_can_transfer() ||
            cancel_requested())
            return false;
        if (std::chrono::steady_clock::now() >= end) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(TRANSFER_SLICE_MS));
    }
}

// Reads a whole local file; 0, or 10 when it is no regular file or cannot be read, 13 when a
// read fails, 19 when it is too large. The open never waits and takes regular files only
// (platform/regular_file.h): a named pipe would block the queue and command mode for good.
static int16_t read_local(const std::string& name, std::string* data) {
    static const int16_t codes[] = {TVL_OK, TVL_NO_LOCAL_FILE, TVL_NO_LOCAL_FILE,
                                    TVL_NO_LOCAL_FILE, TVL_DISK_ERROR, TVL_UNEXPECTED};
    static_assert(sizeof codes / sizeof codes[0] == REGULAR_FILE_TOO_LARGE + 1);
    char path[4096];
    if (!dos_map_path(name.c_str(), path, sizeof path)) return TVL_NO_LOCAL_FILE;
    return codes[regular_file_read(path, data, TRANSFER_MAX_BYTES)];
}

static std::string without_cr_before_lf(const std::string& data) {
    std::string out;
    out.reserve(data.size());
    for (size_t i = 0; i < data.size(); ++i)
        if (!(data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n')) out.push_back(data[i]);
    return out;
}

// Counts the running transfers and clears a stale abort request when the last one ends.
struct TransferScope {
    TransferScope() {
        if (transfers_running++ == 0) abort_requested = false;
    }
    ~TransferScope() {
        if (--transfers_running == 0) abort_requested = false;
    }
};

int16_t transfer_send(const TransferRequest& req) {
    if (!host_can_transfer()) return TVL_HOST_NO_TRANSFER;
    std::string data;
    if (int16_t rc = read_local(req.from, &data)) return rc;
    if (!req.binary) data = without_cr_before_lf(data);
    TransferScope scope;
    uint64_t generation = host_generation();
    if (!take_line_time(data.size(), generation)) return TVL_ABORTED;
    if (!host_file_write(req.to, data)) return TVL_HOST_ABORTED;
    return TVL_OK;
}

// The temporary files of the transfers under way, removed by a clean stop of the emulator.
static std::mutex temporaries_mutex;
static std::set<std::string> temporaries;
static bool stopping = false;

void transfer_stop_all() {
    transfer_request_abort();
    std::lock_guard<std::mutex> lock(temporaries_mutex);
    stopping = true;
    for (const auto& t : temporaries) unlink(t.c_str());
    temporaries.clear();
}

// Creates a new temporary file beside `path` (never through a link, never over a file);
// `mode` as open() takes it, so the user's umask applies. -1 when none can be made. Its name
// is ".NAME.tvlXXXXXXXX", NAME cut so that the whole fits NAME_MAX (a legal name of 243
// characters or more would not fit otherwise).
static int create_temporary(const char* path, mode_t mode, std::string* temp) {
    char dir[4096], name[NAME_MAX + 1];
    dos_split_path(path, dir, sizeof dir, name, sizeof name);
    constexpr int TAG_CHARS = 13;   // ".", ".tvl" and eight hex digits
    int kept = static_cast<int>(strnlen(name, NAME_MAX - TAG_CHARS));
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char candidate[4096];
        unsigned tag = (static_cast<unsigned>(getpid()) << 12) ^ (counter++ * 2654435761u) ^
                       static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
        if (snprintf(candidate, sizeof candidate, "%s.%.*s.tvl%08x", dir, kept, name, tag) >=
            static_cast<int>(sizeof candidate))
            return -1;
        std::lock_guard<std::mutex> lock(temporaries_mutex);
        if (stopping) return -1;
        int fd = open(candidate, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            *temp = candidate;
            temporaries.insert(*temp);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Writes `data` to a temporary file beside `path` and moves it into place: over an
// existing file only with `replace` (otherwise 18, even when the file appeared meanwhile).
// A new file gets the mode the user's umask gives; a replaced one keeps its permission bits,
// never setuid, setgid or sticky (the content is the host's, not the program's). The old
// file is looked at with lstat and the rename replaces the name itself: a link is never
// followed.
static int16_t write_local(const char* path, const std::string& data, bool replace,
                           uint64_t generation) {
    struct stat old;
    bool keep_mode = replace && lstat(path, &old) == 0 && S_ISREG(old.st_mode);
    std::string temp;
    int fd = create_temporary(path, 0666, &temp);
    if (fd < 0) return TVL_CANNOT_CREATE;
    if (keep_mode) fchmod(fd, old.st_mode & 0777);
    int16_t rc = TVL_OK;
    if (!take_line_time(data.size(), generation)) rc = TVL_ABORTED;
    size_t done = 0;
    while (rc == TVL_OK && done < data.size()) {
        ssize_t w = write(fd, data.data() + done, data.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) rc = TVL_DISK_ERROR;
        else done += static_cast<size_t>(w);
    }
    if (rc == TVL_OK && fsync(fd) != 0) rc = TVL_DISK_ERROR;
    if (close(fd) != 0 && rc == TVL_OK) rc = TVL_DISK_ERROR;
    std::lock_guard<std::mutex> lock(temporaries_mutex);
    if (stopping) return TVL_ABORTED;  // the stop has removed the temporary file
    if (rc == TVL_OK) {
        if (replace) {
            if (rename(temp.c_str(), path) != 0) rc = TVL_CANNOT_CREATE;
        } else if (link(temp.c_str(), path) != 0) {
            rc = errno == EEXIST ? TVL_LOCAL_EXISTS : TVL_CANNOT_CREATE;
        }
    }
    unlink(temp.c_str());
    temporaries.erase(temp);
    return rc;
}

int16_t transfer_receive(const TransferRequest& req) {
    if (!host_can_transfer()) return TVL_HOST_NO_TRANSFER;
    char path[4096];
    if (!dos_map_path(req.to.c_str(), path, sizeof path)) return TVL_CANNOT_CREATE;
    // What the name is, not what a link there points at: a symbolic link (to anything) is
    // never replaced nor written through, as the socket directory refuses one.
    struct stat st;
    if (lstat(path, &st) == 0 && (!req.replace || !S_ISREG(st.st_mode)))
        return S_ISREG(st.st_mode) ? TVL_LOCAL_EXISTS : TVL_CANNOT_CREATE;
    std::string data;
    if (!host_file_read(req.from, &data)) return TVL_HOST_ABORTED;
    TransferScope scope;
    return write_local(path, data, req.replace, host_generation());
}
