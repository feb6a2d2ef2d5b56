// The DAP channel: Content-Length framing on the protocol's descriptors, JSON in and out,
// and one line on standard error for every message that had to be refused.
#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "debugger/dap/dap.h"
#include "platform/keyboard.h"

static int in_fd = -1, out_fd = -1;
static bool in_closed = false, out_broken = false;
static int64_t next_seq = 1;
static DapFrames frames;

void dap_channel_open(int in, int out) {
    in_fd = in;
    out_fd = out;
}

static void report(const std::string& text) {
    fprintf(stderr, "tvldebug --dap: %s\n", text.c_str());
    fflush(stderr);
}

// --- framing: Content-Length headers, a body of that length, resynchronising after a bad header

static const char LENGTH_NAME[] = "content-length";
constexpr size_t LENGTH_NAME_SIZE = sizeof LENGTH_NAME - 1;

// The value of a "Content-Length:" header line, or -1 when the line is another header, -2
// when it is one with a value that is no length.
static long long content_length(const char* line, size_t size) {
    if (size < LENGTH_NAME_SIZE + 1 || strncasecmp(line, LENGTH_NAME, LENGTH_NAME_SIZE) != 0 ||
        line[LENGTH_NAME_SIZE] != ':')
        return -1;
    const char* p = line + LENGTH_NAME_SIZE + 1;
    const char* end = line + size;
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (p == end || *p < '0' || *p > '9') return -2;
    long long n = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        if (n > (1LL << 40)) return -2;
    }
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    return p < end ? -2 : n;
}

// Drops the bytes before the next "Content-Length" (any case) and ends the search; without
// one, keeps only a tail that could be its beginning. True when the header was found.
static bool find_next_header(DapFrames& f) {
    const std::string& b = f.buffer;
    for (size_t at = 0; at + LENGTH_NAME_SIZE <= b.size(); ++at) {
        if ((b[at] | 0x20) == 'c' && strncasecmp(b.data() + at, LENGTH_NAME, LENGTH_NAME_SIZE) == 0) {
            f.buffer.erase(0, at);
            f.lost = false;
            return true;
        }
    }
    size_t keep = LENGTH_NAME_SIZE - 1;
    if (f.buffer.size() > keep) f.buffer.erase(0, f.buffer.size() - keep);
    return false;
}

// Refuses the header at the start of the buffer: its first `used` bytes go, and the rest
// up to the next Content-Length header with them.
static FrameResult refuse_header(DapFrames& f, size_t used, std::string* error, const char* why) {
    *error = std::string(why) + "; dropped up to the next Content-Length header";
    f.buffer.erase(0, used);
    f.lost = true;
    return FRAME_BAD;
}

static void skip_body(DapFrames& f) {
    size_t n = f.skip < f.buffer.size() ? f.skip : f.buffer.size();
    f.buffer.erase(0, n);
    f.skip -= n;
}

FrameResult dap_take_frame(DapFrames& f, std::string* body, std::string* error) {
    if (f.skip > 0) {
        skip_body(f);
        if (f.skip > 0) return FRAME_NONE;
    }
    if (f.lost && !find_next_header(f)) return FRAME_NONE;
    size_t end = f.buffer.find("\r\n\r\n");
    if (end == std::string::npos) {
        if (f.buffer.size() <= DAP_HEADER_MAX) return FRAME_NONE;
        std::string why = "header block without an end (a blank line) within " +
                          std::to_string(DAP_HEADER_MAX) + " bytes";
        return refuse_header(f, 1, error, why.c_str());
    }
    long long length = -1;
    bool bad_value = false;
    for (size_t start = 0; start < end;) {
        size_t eol = f.buffer.find("\r\n", start);
        long long n = content_length(f.buffer.data() + start, eol - start);
        if (n == -2) bad_value = true;
        if (n >= 0) length = n;
        start = eol + 2;
    }
    size_t body_start = end + 4;
    if (bad_value) return refuse_header(f, body_start, error, "Content-Length is not a number");
    if (length < 0) return refuse_header(f, body_start, error, "header without Content-Length");
    if (static_cast<unsigned long long>(length) > DAP_MESSAGE_MAX) {
        *error = "message of " + std::to_string(length) + " bytes refused (at most " +
                 std::to_string(DAP_MESSAGE_MAX) + ")";
        f.buffer.erase(0, body_start);
        f.skip = static_cast<size_t>(length);
        skip_body(f);
        return FRAME_BAD;
    }
    if (f.buffer.size() - body_start < static_cast<size_t>(length)) return FRAME_NONE;
    body->assign(f.buffer, body_start, static_cast<size_t>(length));
    f.buffer.erase(0, body_start + static_cast<size_t>(length));
    return FRAME_TAKEN;
}

// --- the descriptors --------------------------------------------------------------------

// Reads what the descriptor has, waiting up to `wait_ms`; false when nothing came.
static bool fill(int wait_ms) {
    if (in_closed) return false;
    pollfd p = {in_fd, POLLIN, 0};
    int r = poll(&p, 1, wait_ms);
    if (r <= 0) return false;
    char chunk[65536];
    ssize_t n = read(in_fd, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    if (n <= 0) {
        in_closed = true;
        return false;
    }
    frames.buffer.append(chunk, static_cast<size_t>(n));
    return true;
}

// The next complete message from what has been read; false when there is none yet.
static bool take_message(Json* message) {
    for (;;) {
        std::string body, error;
        FrameResult r = dap_take_frame(frames, &body, &error);
        if (r == FRAME_NONE) return false;
        if (r == FRAME_BAD) {
            report(error);
            continue;
        }
        Json parsed = Json::parse(body, nullptr, false);
        if (parsed.is_discarded()) {
            report("message is not JSON, ignored");
            continue;
        }
        if (!parsed.is_object()) {
            report("message is not a JSON object, ignored");
            continue;
        }
        *message = std::move(parsed);
        return true;
    }
}

ReadResult dap_read(Json* message, int wait_ms) {
    // Waits in slices so that a caller waiting for ever still sees signals between them.
    for (;;) {
        if (take_message(message)) return READ_MESSAGE;
        if (in_closed) {
            if (!frames.buffer.empty() && frames.skip == 0 && !frames.lost)
                report("standard input closed inside a message");
            frames.buffer.clear();
            return READ_CLOSED;
        }
        int slice = wait_ms < 0 || wait_ms > 200 ? 200 : wait_ms;
        bool got = fill(slice);
        if (got) continue;
        if (in_closed) continue;
        if (wait_ms >= 0) {
            wait_ms -= slice;
            if (wait_ms <= 0) return take_message(message) ? READ_MESSAGE : READ_NOTHING;
        }
        if (wait_ms < 0) return READ_NOTHING;   // the caller checks its signals and comes back
    }
}

// A client that stops reading must not hold the adapter: it waits for room in slices, writes
// at most PIPE_BUF bytes at a time (which a pipe with room takes without blocking), and a
// termination signal gives the channel up, so that the common exit can run.
static bool write_all(const char* data, size_t size) {
    while (size > 0) {
        if (keyboard_pending_signal()) return false;
        pollfd p = {out_fd, POLLOUT, 0};
        int r = poll(&p, 1, 200);
        if (r < 0 && errno != EINTR) return false;
        if (r <= 0) continue;
        if (p.revents & (POLLERR | POLLNVAL)) return false;
        ssize_t n = write(out_fd, data, size < PIPE_BUF ? size : PIPE_BUF);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool dap_send(Json message) {
    if (out_broken || out_fd < 0) return false;
    message["seq"] = next_seq++;
    // Texts from the emulator are made UTF-8 before they get here; replace guards the rest.
    std::string body = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    if (!write_all(frame.data(), frame.size())) out_broken = true;
    return !out_broken;
}

static Json response_for(const Json& request, bool success) {
    Json r = {{"type", "response"}, {"success", success}};
    const Json* seq = request.is_object() && request.contains("seq") ? &request["seq"] : nullptr;
    r["request_seq"] = seq && seq->is_number_integer() ? seq->get<int64_t>() : 0;
    const Json* command = request.is_object() && request.contains("command") ? &request["command"] : nullptr;
    r["command"] = command && command->is_string() ? command->get<std::string>() : "";
    return r;
}

void dap_respond(const Json& request, Json body) {
    Json r = response_for(request, true);
    r["body"] = std::move(body);
    dap_send(std::move(r));
}

void dap_fail(const Json& request, const std::string& message) {
    Json r = response_for(request, false);
    r["message"] = message;
    r["body"] = {{"error", {{"id", 1}, {"format", message}, {"showUser", false}}}};
    dap_send(std::move(r));
}

void dap_event(const char* name, Json body) {
    dap_send({{"type", "event"}, {"event", name}, {"body", std::move(body)}});
}

void dap_output(const std::string& text, const char* category) {
    dap_event("output", {{"category", category}, {"output", text + "\n"}});
}
