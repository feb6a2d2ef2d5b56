// wire_io: sending and receiving whole frames over a Unix stream socket, with the
// client's terminal descriptor passed alongside (SCM_RIGHTS) when a request carries one.
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/wire.h"

int wire_connect(const char* path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof addr.sun_path) return -1;
    memcpy(addr.sun_path, path, strlen(path) + 1);
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// Writes `total` bytes of `buf`, `pass_fd` (>= 0) riding with the first of them.
static bool send_all(int sock, const uint8_t* buf, size_t total, int pass_fd) {
    size_t sent = 0;
    bool fd_pending = pass_fd >= 0;
    while (sent < total) {
        iovec iov{const_cast<uint8_t*>(buf) + sent, total - sent};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        if (fd_pending) {
            memset(control, 0, sizeof control);
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            cmsghdr* c = CMSG_FIRSTHDR(&msg);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            memcpy(CMSG_DATA(c), &pass_fd, sizeof(int));
        }
        ssize_t n = sendmsg(sock, &msg, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        fd_pending = false;  // the descriptor went with the first bytes
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool wire_send(int sock, const WireFrame& frame, int pass_fd) {
    static thread_local uint8_t buf[WIRE_MAX_FRAME];
    size_t total = wire_encode(frame, buf, sizeof buf);
    if (total == 0) return false;
    // The terminal flag says whether a descriptor goes along, whatever the frame says.
    uint16_t flags = static_cast<uint16_t>(pass_fd >= 0 ? (frame.flags | WIRE_FLAG_TERMINAL)
                                                        : (frame.flags & ~WIRE_FLAG_TERMINAL));
    wire_set_flags(buf, flags);
    return send_all(sock, buf, total, pass_fd);
}

bool wire_send_bytes(int sock, const uint8_t* frames, size_t size, int pass_fd) {
    return send_all(sock, frames, size, pass_fd);
}

namespace {

using Clock = std::chrono::steady_clock;

struct Reader {
    int sock;
    int first_timeout_ms;  // for the first bytes of a frame; < 0 waits for ever
    int rest_timeout_ms;   // for the rest once it has begun
    Clock::time_point deadline;
    int fd = -1;  // the first descriptor received; any others are closed
    void (*on_slice)() = nullptr;
    int spin_us = 0;
};

enum ReadResult { READ_OK, READ_EOF, READ_TIMEOUT, READ_ERROR };

void keep_descriptors(Reader& r, msghdr& msg) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            if (r.fd < 0) r.fd = fd;
            else close(fd);
        }
    }
}

// One receive of at most `want` bytes into `out`. What is there already is taken without
// a wait (MSG_DONTWAIT); only when nothing is there does it wait, until the deadline (or,
// for the first bytes with no time limit, in the receive itself).
ReadResult read_some(Reader& r, uint8_t* out, size_t want, size_t* got, bool first) {
    int timeout_ms = first ? r.first_timeout_ms : r.rest_timeout_ms;
    bool block = timeout_ms < 0;
    Clock::time_point spin_end = block && r.spin_us > 0 ? Clock::now() + std::chrono::microseconds(r.spin_us)
                                                        : Clock::time_point{};
    for (;;) {
        bool spinning = spin_end != Clock::time_point{};
        iovec iov{out, want};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = recvmsg(r.sock, &msg, MSG_CMSG_CLOEXEC | (block && !spinning ? 0 : MSG_DONTWAIT));
        if (n >= 0) {
            keep_descriptors(r, msg);
            if (n == 0) return READ_EOF;
            *got = static_cast<size_t>(n);
            return READ_OK;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return READ_ERROR;
        if (spinning) {
            if (Clock::now() >= spin_end) spin_end = Clock::time_point{};
            else sched_yield();
            continue;
        }
        if (block && r.on_slice) {  // the socket's receive timeout passed
            r.on_slice();
            continue;
        }
        if (block) {  // a non-blocking socket: wait for it here
            pollfd p{r.sock, POLLIN, 0};
            if (poll(&p, 1, -1) < 0 && errno != EINTR) return READ_ERROR;
            continue;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(r.deadline - Clock::now()).count();
        if (left <= 0) return READ_TIMEOUT;
        pollfd p{r.sock, POLLIN, 0};
        int k = poll(&p, 1, static_cast<int>(left));
        if (k < 0 && errno != EINTR) return READ_ERROR;
        if (k == 0) return READ_TIMEOUT;
    }
}

WireRecvError fail(Reader& r, WireRecvError e) {
    if (r.fd >= 0) close(r.fd);
    r.fd = -1;
    return e;
}

// The length of the frame whose header starts `buf`.
size_t frame_size(const uint8_t* buf) { return WIRE_HEADER_SIZE + (buf[28] | (buf[29] << 8)); }

// Receives one frame into `frame` through `buf`, which holds `*have` bytes already (the
// start of this frame, kept from an earlier receive). With `exact` it never reads past the
// frame; otherwise it takes what is there in one receive when it can, and what follows the
// frame stays in `buf` (and `*have`) for the next call.
WireRecvError receive(Reader& r, uint8_t* buf, size_t* have, bool exact, WireFrame* frame,
                      int* got_fd, WireStatus* why) {
    if (got_fd) *got_fd = -1;
    if (why) *why = WIRE_NEED_MORE;
    size_t want = WIRE_HEADER_SIZE;
    WireStatus st = WIRE_NEED_MORE;
    auto check = [&]() {
        // The header is checked after every piece that arrives, so garbage is refused at
        // once instead of waiting for the rest of a frame that can never be valid.
        st = wire_decode(buf, *have < want ? *have : want, frame, nullptr);
        if (why) *why = st;
        if (st != WIRE_OK && st != WIRE_NEED_MORE) return false;
        if (*have >= WIRE_HEADER_SIZE) want = frame_size(buf);
        return true;
    };
    if (*have > 0 && !check()) return fail(r, WIRE_RECV_MALFORMED);
    // A deadline is read from the clock only for a wait that has one.
    if (r.first_timeout_ms >= 0) r.deadline = Clock::now() + std::chrono::milliseconds(r.first_timeout_ms);
    while (*have < want) {
        bool first = *have == 0;
        size_t room = exact ? want - *have : WIRE_MAX_FRAME - *have;
        size_t got = 0;
        ReadResult rr = read_some(r, buf + *have, room, &got, first);
        if (rr == READ_EOF) return fail(r, *have == 0 ? WIRE_RECV_CLOSED : WIRE_RECV_MALFORMED);
        if (rr == READ_TIMEOUT) return fail(r, WIRE_RECV_TIMEOUT);
        if (rr == READ_ERROR) return fail(r, WIRE_RECV_IO);
        if (first && r.rest_timeout_ms >= 0) r.deadline = Clock::now() + std::chrono::milliseconds(r.rest_timeout_ms);
        *have += got;
        if (!check()) return fail(r, WIRE_RECV_MALFORMED);
    }
    st = wire_decode(buf, want, frame, nullptr);
    if (why) *why = st;
    if (st != WIRE_OK) return fail(r, WIRE_RECV_MALFORMED);
    // The bytes of a following frame move to the front for the next call.
    memmove(buf, buf + want, *have - want);
    *have -= want;
    // The flag and the descriptor go together: one without the other is a malformed frame.
    bool flagged = (frame->flags & WIRE_FLAG_TERMINAL) != 0;
    if (flagged != (r.fd >= 0)) {
        if (why) *why = WIRE_BAD_FLAGS;
        return fail(r, WIRE_RECV_MALFORMED);
    }
    if (got_fd) *got_fd = r.fd;
    else if (r.fd >= 0) close(r.fd);
    return WIRE_RECV_OK;
}

}  // namespace

WireRecvError wire_read(int sock, WireReader* reader, WireFrame* frame, int* got_fd,
                        int first_timeout_ms, int rest_timeout_ms, WireStatus* why) {
    Reader r{sock, first_timeout_ms, rest_timeout_ms, {}};
    r.on_slice = reader->on_slice;
    r.spin_us = reader->spin_us;
    return receive(r, reader->buf, &reader->have, false, frame, got_fd, why);
}

WireRecvError wire_recv_status(int sock, WireFrame* frame, int* got_fd, int timeout_ms,
                               WireStatus* why) {
    static thread_local uint8_t buf[WIRE_MAX_FRAME];
    size_t have = 0;
    Reader r{sock, timeout_ms, timeout_ms, {}};
    return receive(r, buf, &have, true, frame, got_fd, why);
}

bool wire_recv(int sock, WireFrame* frame, int* got_fd, int timeout_ms) {
    return wire_recv_status(sock, frame, got_fd, timeout_ms, nullptr) == WIRE_RECV_OK;
}
