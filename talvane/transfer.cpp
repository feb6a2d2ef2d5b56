// transfer: SEND and RECEIVE (and their aliases) between local files and the builtin host's
// file store. A transfer lasts size / TRANSFER-RATE seconds, as over a serial line, and can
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
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/dos.h"
#include "talvane/host.h"
#include "talvane/host_internal.h"
#include "talvane/tvl_host.h"
#include "talvane/tvl_host_parse.h"

constexpr long TRANSFER_RATE_DEFAULT = 960;            // bytes per second
constexpr size_t TRANSFER_MAX_BYTES = 4 * 1024 * 1024;  // largest file the host store takes
constexpr int TRANSFER_SLICE_MS = 20;

static std::atomic<int> transfers_running{0};
static std::atomic<bool> abort_requested{false};

bool transfer_running() { return transfers_running.load() > 0; }
void transfer_request_abort() {
    if (transfer_running()) abort_requested = true;
}

struct TransferRequest {
    std::string from, to;
    bool binary = false;
    bool replace = false;
};

// FROM [TO] DEST [ASCII|BINARY] [REPLACE]; REPLACE only where `allow_replace`.
static int16_t parse_request(const char* args, bool allow_replace, TransferRequest* req) {
    const char* rest = args;
    std::string word;
    if (!tvl_take_text(&rest, &req->from) || req->from.empty()) return TVL_BAD_SYNTAX;
    if (!tvl_take_text(&rest, &req->to)) return TVL_BAD_SYNTAX;
    if (tvlh_keyword_is(req->to, "TO") && !tvlh_at_end(rest) &&
        !tvl_take_text(&rest, &req->to))
        return TVL_BAD_SYNTAX;
    if (req->to.empty()) return TVL_BAD_SYNTAX;
    bool mode_given = false;
    while (tvl_take_word(&rest, &word)) {
        if (!mode_given && (tvlh_keyword_is(word, "ASCII") || tvlh_keyword_is(word, "BINARY"))) {
            req->binary = tvlh_keyword_is(word, "BINARY");
            mode_given = true;
        } else if (allow_replace && !req->replace && tvlh_keyword_is(word, "REPLACE")) {
            req->replace = true;
        } else {
            return TVL_BAD_SYNTAX;
        }
    }
    return TVL_OK;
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
        if (abort_requested || host_generation() != generation || !host_can_transfer())
            return false;
        if (std::chrono::steady_clock::now() >= end) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(TRANSFER_SLICE_MS));
    }
}

// Reads a whole local file; 0, or 10 when it cannot be read, 19 when it is too large.
static int16_t read_local(const std::string& path, std::string* data) {
    FILE* f = dos_fopen(path.c_str(), "rb");
    if (!f) return TVL_NO_LOCAL_FILE;
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        fclose(f);
        return TVL_NO_LOCAL_FILE;
    }
    char buf[8192];
    size_t n;
    int16_t rc = TVL_OK;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        if (data->size() + n > TRANSFER_MAX_BYTES) {
            rc = TVL_UNEXPECTED;
            break;
        }
        data->append(buf, n);
    }
    if (rc == TVL_OK && ferror(f)) rc = TVL_DISK_ERROR;
    fclose(f);
    return rc;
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

int16_t tvl_send(TvlContext& ctx) {
    TransferRequest req;
    if (int16_t rc = parse_request(ctx.args, false, &req)) return rc;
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

// Writes `data` to a temporary file beside `path` and moves it into place: over an
// existing file only with `replace` (otherwise 18, even when the file appeared meanwhile).
static int16_t write_local(const char* path, const std::string& data, bool replace,
                           uint64_t generation) {
    char temp[4096];
    char dir[4096], name[256];
    dos_split_path(path, dir, sizeof dir, name, sizeof name);
    if (snprintf(temp, sizeof temp, "%s.%s.tvlXXXXXX", dir, name) >= static_cast<int>(sizeof temp))
        return TVL_CANNOT_CREATE;
    int fd = mkstemp(temp);
    if (fd < 0) return TVL_CANNOT_CREATE;
    fchmod(fd, 0644);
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
    if (rc == TVL_OK) {
        if (replace) {
            if (rename(temp, path) != 0) rc = TVL_CANNOT_CREATE;
        } else if (link(temp, path) != 0) {
            rc = errno == EEXIST ? TVL_LOCAL_EXISTS : TVL_CANNOT_CREATE;
        }
    }
    unlink(temp);
    return rc;
}

int16_t tvl_receive(TvlContext& ctx) {
    TransferRequest req;
    if (int16_t rc = parse_request(ctx.args, true, &req)) return rc;
    if (!host_can_transfer()) return TVL_HOST_NO_TRANSFER;
    char path[4096];
    if (!dos_map_path(req.to.c_str(), path, sizeof path)) return TVL_CANNOT_CREATE;
    struct stat st;
    if (stat(path, &st) == 0 && (!req.replace || !S_ISREG(st.st_mode)))
        return S_ISREG(st.st_mode) ? TVL_LOCAL_EXISTS : TVL_CANNOT_CREATE;
    std::string data;
    if (!host_file_read(req.from, &data)) return TVL_HOST_ABORTED;
    TransferScope scope;
    return write_local(path, data, req.replace, host_generation());
}
