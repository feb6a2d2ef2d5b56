// The Content-Length framed JSON channel of tvldebug --dap and --lsp: frames taken apart
// as bytes arrive, refused ones reported on standard error and passed over.
#include "debugger/jsonrpc/jsonrpc.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

bool rpc_take_stdio(RpcChannel& c) {
    c.in_fd = fcntl(0, F_DUPFD_CLOEXEC, 3);
    // A pipe is opened again as a description of the channel's own, which may then not wait
    // (the flag is not shared with whoever else writes to the pipe): a message is then one
    // write, with a wait for room only when the reader is behind.
    struct stat st;
    if (fstat(1, &st) == 0 && S_ISFIFO(st.st_mode)) {
        c.out_fd = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        c.out_nonblocking = c.out_fd >= 0;
    }
    if (c.out_fd < 0) c.out_fd = fcntl(1, F_DUPFD_CLOEXEC, 3);
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (c.in_fd < 0 || c.out_fd < 0 || null < 0) return false;
    dup2(null, 0);
    close(null);
    dup2(2, 1);
    return true;
}

void rpc_close(RpcChannel& c) {
    if (c.in_fd >= 0) close(c.in_fd);
    if (c.out_fd >= 0 && c.out_fd != c.in_fd) close(c.out_fd);
    c.in_fd = c.out_fd = -1;
    c.in_closed = c.out_broken = c.out_nonblocking = false;
    c.frames = RpcFrames();
}

void rpc_report(const RpcChannel& c, const std::string& text) {
    fprintf(stderr, "%s: %s\n", c.name, text.c_str());
    fflush(stderr);
}

namespace {

// --- framing: Content-Length headers, a body of that length, resynchronising after a bad header

const char LENGTH_NAME[] = "content-length";
constexpr size_t LENGTH_NAME_SIZE = sizeof LENGTH_NAME - 1;

// The value of a "Content-Length:" header line, or -1 when the line is another header, -2
// when it is one with a value that is no length. A length beyond RPC_LENGTH_CAP is
// RPC_LENGTH_CAP + 1, however many digits it has; `digits` gets them as written (without
// leading zeros), for the message that refuses it.
long long content_length(const char* line, size_t size, std::string* digits) {
    if (size < LENGTH_NAME_SIZE + 1 || strncasecmp(line, LENGTH_NAME, LENGTH_NAME_SIZE) != 0 ||
        line[LENGTH_NAME_SIZE] != ':')
        return -1;
    const char* p = line + LENGTH_NAME_SIZE + 1;
    const char* end = line + size;
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (p == end || *p < '0' || *p > '9') return -2;
    while (p + 1 < end && *p == '0' && p[1] >= '0' && p[1] <= '9') ++p;
    const char* first = p;
    long long n = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
        if (n <= RPC_LENGTH_CAP) n = n * 10 + (*p - '0');   // stops growing past the cap: no overflow
    if (n > RPC_LENGTH_CAP) n = RPC_LENGTH_CAP + 1;
    digits->assign(first, static_cast<size_t>(p - first));
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    return p < end ? -2 : n;
}

// Drops the bytes before the next "Content-Length" (any case) and ends the search; without
// one, keeps only a tail that could be its beginning. True when the header was found.
bool find_next_header(RpcFrames& f) {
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
FrameResult refuse_header(RpcFrames& f, size_t used, std::string* error, const char* why) {
    *error = std::string(why) + "; dropped up to the next Content-Length header";
    f.buffer.erase(0, used);
    f.lost = true;
    return FRAME_BAD;
}

// Passes over the bytes of a refused body as they arrive. A line of it that starts with
// "Content-Length:" ends it early: no JSON text holds one (its line breaks lie outside its
// strings), so the length was not the body's, and the frame that starts there is read. The
// first bytes of a line are kept until they tell whether they are such a header.
void skip_body(RpcFrames& f) {
    size_t n = f.skip < f.buffer.size() ? f.skip : f.buffer.size();
    size_t at = 0;
    bool header = false;
    while (at < n && !header) {
        if (f.skip_line_start) {
            size_t have = n - at;
            if (have <= LENGTH_NAME_SIZE && have < f.skip - at) break;   // the line's start is still to come
            header = have > LENGTH_NAME_SIZE && strncasecmp(f.buffer.data() + at, LENGTH_NAME, LENGTH_NAME_SIZE) == 0 &&
                     f.buffer[at + LENGTH_NAME_SIZE] == ':';
            f.skip_line_start = false;
            if (header) break;
        }
        const void* eol = memchr(f.buffer.data() + at, '\n', n - at);
        at = eol ? static_cast<size_t>(static_cast<const char*>(eol) - f.buffer.data()) + 1 : n;
        f.skip_line_start = eol != nullptr;
    }
    f.refused_tail.append(f.buffer, 0, at);
    if (f.refused_tail.size() > RPC_REFUSED_KEEP) f.refused_tail.erase(0, f.refused_tail.size() - RPC_REFUSED_KEEP);
    f.buffer.erase(0, at);
    f.skip_seen += at;
    f.skip = header ? 0 : f.skip - at;
    // The first bytes kept for the answer are the body's only, not the next frame's.
    if (header && f.refused_head.size() > f.skip_seen) f.refused_head.resize(f.skip_seen);
    if (f.skip == 0) f.refused_done = true;
}

}  // namespace

FrameResult rpc_take_frame(RpcFrames& f, size_t message_max, std::string* body, std::string* error) {
    if (f.skip > 0) {
        skip_body(f);
        if (f.skip > 0) return FRAME_NONE;
    }
    if (f.lost && !find_next_header(f)) return FRAME_NONE;
    size_t end = f.buffer.find("\r\n\r\n");
    if (end == std::string::npos) {
        if (f.buffer.size() <= RPC_HEADER_MAX) return FRAME_NONE;
        std::string why = "header block without an end (a blank line) within " +
                          std::to_string(RPC_HEADER_MAX) + " bytes";
        return refuse_header(f, 1, error, why.c_str());
    }
    long long length = -1;
    bool bad_value = false;
    std::string digits, written;
    for (size_t start = 0; start < end;) {
        size_t eol = f.buffer.find("\r\n", start);
        long long n = content_length(f.buffer.data() + start, eol - start, &digits);
        if (n == -2) bad_value = true;
        if (n >= 0) {
            length = n;
            written = digits;
        }
        start = eol + 2;
    }
    size_t body_start = end + 4;
    if (bad_value) return refuse_header(f, body_start, error, "Content-Length is not a number");
    if (length < 0) return refuse_header(f, body_start, error, "header without Content-Length");
    if (static_cast<unsigned long long>(length) > message_max) {
        *error = "message of " + written + " bytes refused (at most " + std::to_string(message_max) + ")";
        f.refused_head.assign(f.buffer, body_start, RPC_REFUSED_KEEP);
        f.refused_tail.clear();
        f.refused_why = *error;
        f.buffer.erase(0, body_start);
        f.skip = static_cast<size_t>(length);
        f.skip_seen = 0;
        f.skip_line_start = true;
        skip_body(f);
        return FRAME_BAD;
    }
    if (f.buffer.size() - body_start < static_cast<size_t>(length)) return FRAME_NONE;
    body->assign(f.buffer, body_start, static_cast<size_t>(length));
    f.buffer.erase(0, body_start + static_cast<size_t>(length));
    return FRAME_TAKEN;
}

// --- the messages: JSON objects, nested at most RPC_DEPTH_MAX deep ----------------------

namespace {

const std::string PARSE_REFUSALS[] = {
    "",
    "message is not JSON, ignored",
    "message is not a JSON object, ignored",
    "message nested more than " + std::to_string(RPC_DEPTH_MAX) + " arrays and objects deep, refused",
};
static_assert(sizeof PARSE_REFUSALS / sizeof *PARSE_REFUSALS == PARSE_TOO_DEEP + 1);

// Whether the arrays and objects of a JSON text nest more than RPC_DEPTH_MAX deep: the
// brackets outside its strings counted in one pass, each string passed over to its closing
// quote (one after an even run of backslashes). A text that is no JSON may be taken for a
// deep one; the parse after it tells.
bool nests_too_deep(const std::string& text) {
    const char* p = text.data();
    const char* end = p + text.size();
    int depth = 0;
    while (p < end) {
        char c = *p++;
        if (c == '[' || c == '{') {
            if (++depth > RPC_DEPTH_MAX) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        } else if (c == '"') {
            for (;;) {
                const char* quote = static_cast<const char*>(memchr(p, '"', static_cast<size_t>(end - p)));
                if (!quote) return false;
                const char* run = quote;
                while (run > p && run[-1] == '\\') --run;
                p = quote + 1;
                if ((quote - run) % 2 == 0) break;
            }
        }
    }
    return false;
}

// A deep text parsed without its deep values: the library's parser keeps its own stack, and
// a value that would open a level beyond the bound is dropped as it starts, so that nothing
// is built that recursive copies, comparisons and dumps could not walk. What is kept for
// the answer: the members of the top level that are no array or object.
bool within_depth(int depth, Json::parse_event_t event, Json&) {
    bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    return !(opens && depth >= RPC_DEPTH_MAX);
}

ParseResult parse_too_deep(const std::string& body, Json* top) {
    Json parsed = Json::parse(body, within_depth, false);
    if (parsed.is_discarded()) return PARSE_NOT_JSON;
    *top = Json::object();
    if (parsed.is_object())
        for (auto& [key, value] : parsed.items())
            if (!value.is_structured()) (*top)[key] = std::move(value);
    return PARSE_TOO_DEEP;
}

}  // namespace

ParseResult rpc_parse(const std::string& body, Json* message) {
    if (nests_too_deep(body)) return parse_too_deep(body, message);
    Json parsed = Json::parse(body, nullptr, false);
    if (parsed.is_discarded()) return PARSE_NOT_JSON;
    if (!parsed.is_object()) return PARSE_NOT_OBJECT;
    *message = std::move(parsed);
    return PARSE_OK;
}

namespace {

// The string value of a message's top-level member, found by a pass of the library's SAX
// parser that builds nothing (the last such member counts, as in the parsed message).
struct TopMember {
    const char* name;
    std::string value;
    bool found = false;
    int depth = 0;
    bool at = false;   // the key just read is the member's

    bool other() {
        if (at) found = false;
        at = false;
        return true;
    }
    bool null() { return other(); }
    bool boolean(bool) { return other(); }
    bool number_integer(Json::number_integer_t) { return other(); }
    bool number_unsigned(Json::number_unsigned_t) { return other(); }
    bool number_float(Json::number_float_t, const std::string&) { return other(); }
    bool binary(Json::binary_t&) { return other(); }
    bool string(std::string& text) {
        if (at) {
            found = true;
            value = text;
        }
        at = false;
        return true;
    }
    bool start_object(size_t) {
        other();
        ++depth;
        return true;
    }
    bool start_array(size_t) { return start_object(0); }
    bool end_object() {
        --depth;
        return true;
    }
    bool end_array() { return end_object(); }
    bool key(std::string& text) {
        at = depth == 1 && text == name;
        return true;
    }
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

bool top_member_is(const std::string& body, const char* name, const char* value) {
    std::string quoted = std::string("\"") + value + "\"";   // a quick look before the pass
    if (body.find(quoted) == std::string::npos) return false;
    TopMember top{name};
    return Json::sax_parse(body, &top) && top.found && top.value == value;
}

}  // namespace

ParseResult rpc_parse_sieved(const std::string& body, Json* message, RpcSieve& sieve) {
    sieve.sieved = false;
    if (!sieve.take || !top_member_is(body, sieve.name, sieve.value) || nests_too_deep(body))
        return rpc_parse(body, message);
    // Where the parse is: in the top level's `outer` object, in its `inner` array. The
    // library's depth is the number of arrays and objects around the event's value.
    bool outer_key = false, in_outer = false, inner_key = false, in_array = false;
    auto hand_over = [&](int depth, Json::parse_event_t event, Json& parsed) {
        using E = Json::parse_event_t;
        if (depth == 1 && event == E::key) outer_key = parsed == sieve.outer;
        if (depth == 1 && event == E::object_start) in_outer = outer_key;
        if (depth == 1 && event == E::object_end) in_outer = false;
        if (depth == 2 && event == E::key) inner_key = in_outer && parsed == sieve.inner;
        if (depth == 2 && event == E::array_start && inner_key) {
            in_array = true;
            sieve.begin();
        }
        if (depth == 2 && event == E::array_end) in_array = false;
        bool element_ends = event == E::object_end || event == E::array_end || event == E::value;
        if (depth != 3 || !in_array || !element_ends) return true;
        sieve.take(parsed);
        return false;   // not kept in the message
    };
    Json parsed = Json::parse(body, hand_over, false);
    if (parsed.is_discarded()) return PARSE_NOT_JSON;
    if (!parsed.is_object()) return PARSE_NOT_OBJECT;
    *message = std::move(parsed);
    sieve.sieved = true;
    return PARSE_OK;
}

// --- the descriptors --------------------------------------------------------------------

namespace {

// Reads what the descriptor has, waiting up to `wait_ms`; false when nothing came.
bool fill(RpcChannel& c, int wait_ms) {
    if (c.in_closed) return false;
    pollfd p = {c.in_fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return false;
    char chunk[65536];
    ssize_t n = read(c.in_fd, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    if (n <= 0) {
        c.in_closed = true;
        return false;
    }
    c.frames.buffer.append(chunk, static_cast<size_t>(n));
    return true;
}

// The next complete message from what has been read; false when there is none yet.
bool take_message(RpcChannel& c, Json* message) {
    for (;;) {
        std::string body, error;
        FrameResult r = rpc_take_frame(c.frames, c.message_max, &body, &error);
        if (c.frames.refused_done) {
            c.frames.refused_done = false;
            if (c.refused) c.refused(c.frames.refused_head, c.frames.refused_tail, c.frames.refused_why);
        }
        if (r == FRAME_NONE) return false;
        if (r == FRAME_BAD) {
            rpc_report(c, error);
            continue;
        }
        ParseResult parsed = rpc_parse_sieved(body, message, c.sieve);
        if (parsed == PARSE_OK) return true;
        rpc_report(c, PARSE_REFUSALS[parsed]);
        if (parsed == PARSE_TOO_DEEP && c.too_deep) c.too_deep(*message, PARSE_REFUSALS[parsed]);
    }
}

}  // namespace

ReadResult rpc_read(RpcChannel& c, Json* message, int wait_ms) {
    for (;;) {
        if (take_message(c, message)) return READ_MESSAGE;
        if (c.in_closed) {
            if (!c.frames.buffer.empty() && c.frames.skip == 0 && !c.frames.lost)
                rpc_report(c, "standard input closed inside a message");
            c.frames.buffer.clear();
            return READ_CLOSED;
        }
        int slice = wait_ms < 0 || wait_ms > 200 ? 200 : wait_ms;
        if (fill(c, slice) || c.in_closed) continue;
        if (wait_ms < 0) return READ_NOTHING;   // the caller checks its signals and comes back
        wait_ms -= slice;
        if (wait_ms <= 0) return take_message(c, message) ? READ_MESSAGE : READ_NOTHING;
    }
}

bool rpc_pending(RpcChannel& c) {
    if (c.in_closed) return false;
    pollfd p = {c.in_fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

bool rpc_write(RpcChannel& c, const Json& message) {
    if (c.out_broken || c.out_fd < 0) return false;
    return rpc_write_text(c, message.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void rpc_append_string(std::string& out, const std::string& text) {
    for (char ch : text)
        if (static_cast<unsigned char>(ch) >= 0x80) {   // the JSON library checks the UTF-8 and replaces
            out += Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
            return;
        }
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != '"' && c != '\\') {
            out += ch;
            continue;
        }
        out += '\\';
        switch (c) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '\b': out += 'b'; break;
        case '\f': out += 'f'; break;
        case '\n': out += 'n'; break;
        case '\r': out += 'r'; break;
        case '\t': out += 't'; break;
        default:
            out += "u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out += '"';
}

bool rpc_write_text(RpcChannel& c, const std::string& body) {
    if (c.out_broken || c.out_fd < 0) return false;
    // The header and the body go out together (one writev) without being copied into one
    // frame: an answer of 70,000 breakpoints is 11 MB.
    char header[64];
    int header_size = snprintf(header, sizeof header, "Content-Length: %zu\r\n\r\n", body.size());
    size_t head = static_cast<size_t>(header_size);
    size_t total = head + body.size();
    size_t done = 0;
    // A reader that stops reading must not hold the writer for good: it waits for room in
    // slices, asking give_up between them. A descriptor that does not wait takes what fits
    // and is waited on only when nothing did; another is waited on first and given at most
    // PIPE_BUF bytes at a time (which a pipe with room takes without blocking).
    bool wait = !c.out_nonblocking;
    while (done < total) {
        if (wait) {
            if (c.give_up && c.give_up()) break;
            pollfd p = {c.out_fd, POLLOUT, 0};
            int r = poll(&p, 1, 200);
            if (r < 0 && errno != EINTR) break;
            if (r <= 0) continue;
            if (p.revents & (POLLERR | POLLNVAL)) break;
        }
        wait = !c.out_nonblocking;
        size_t limit = c.out_nonblocking || total - done < PIPE_BUF ? total - done : PIPE_BUF;
        iovec parts[2];
        int count = 0;
        if (done < head) parts[count++] = {header + done, head - done};
        size_t from = done < head ? 0 : done - head;
        parts[count++] = {const_cast<char*>(body.data()) + from, body.size() - from};
        for (int i = 0; i < count; ++i) {   // the parts cut to `limit` bytes in all
            if (parts[i].iov_len > limit) parts[i].iov_len = limit;
            limit -= parts[i].iov_len;
        }
        ssize_t n = writev(c.out_fd, parts, count);
        if (n < 0 && errno == EAGAIN) wait = true;
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (done < total) c.out_broken = true;
    return done == total;
}
