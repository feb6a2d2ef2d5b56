// wire_io: sending and receiving whole frames over a Unix stream socket, with the
// client's terminal descriptor passed alongside (SCM_RIGHTS) when a request carries one.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/wire.h"

bool wire_send(int sock, const WireFrame& frame, int pass_fd) {
    static thread_local uint8_t buf[WIRE_MAX_FRAME];
    WireFrame copy_header = frame;
    copy_header.flags = static_cast<uint16_t>(pass_fd >= 0 ? (frame.flags | WIRE_FLAG_TERMINAL)
                                                           : (frame.flags & ~WIRE_FLAG_TERMINAL));
    size_t total = wire_encode(copy_header, buf, sizeof buf);
    if (total == 0) return false;
    size_t sent = 0;
    bool fd_pending = pass_fd >= 0;
    while (sent < total) {
        iovec iov{buf + sent, total - sent};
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

namespace {

using Clock = std::chrono::steady_clock;

struct Reader {
    int sock;
    int timeout_ms;
    Clock::time_point deadline;
    int fd = -1;  // the first descriptor received; any others are closed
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

// One receive of at most `want` bytes into `out`, waiting no longer than the deadline.
ReadResult read_some(Reader& r, uint8_t* out, size_t want, size_t* got) {
    for (;;) {
        if (r.timeout_ms >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(r.deadline - Clock::now())
                            .count();
            if (left <= 0) return READ_TIMEOUT;
            pollfd p{r.sock, POLLIN, 0};
            int n = poll(&p, 1, static_cast<int>(left));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return READ_ERROR;
            if (n == 0) return READ_TIMEOUT;
        }
        iovec iov{out, want};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = recvmsg(r.sock, &msg, MSG_CMSG_CLOEXEC);
        if (n < 0) {
            if (errno == EINTR) continue;
            return READ_ERROR;
        }
        keep_descriptors(r, msg);
        if (n == 0) return READ_EOF;
        *got = static_cast<size_t>(n);
        return READ_OK;
    }
}

WireRecvError fail(Reader& r, WireRecvError e) {
    if (r.fd >= 0) close(r.fd);
    r.fd = -1;
    return e;
}

}  // namespace

WireRecvError wire_recv_status(int sock, WireFrame* frame, int* got_fd, int timeout_ms,
                               WireStatus* why) {
    static thread_local uint8_t buf[WIRE_MAX_FRAME];
    Reader r{sock, timeout_ms, Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms)};
    if (got_fd) *got_fd = -1;
    if (why) *why = WIRE_NEED_MORE;
    // The header is checked after every piece that arrives, so garbage is refused at once
    // instead of waiting for the rest of a frame that can never be valid.
    size_t have = 0, want = WIRE_HEADER_SIZE;
    WireStatus st = WIRE_NEED_MORE;
    while (have < want) {
        size_t got = 0;
        ReadResult rr = read_some(r, buf + have, want - have, &got);
        if (rr == READ_EOF) return fail(r, have == 0 ? WIRE_RECV_CLOSED : WIRE_RECV_MALFORMED);
        if (rr == READ_TIMEOUT) return fail(r, WIRE_RECV_TIMEOUT);
        if (rr == READ_ERROR) return fail(r, WIRE_RECV_IO);
        have += got;
        st = wire_decode(buf, have, frame, nullptr);
        if (why) *why = st;
        if (st != WIRE_NEED_MORE && st != WIRE_OK) return fail(r, WIRE_RECV_MALFORMED);
        if (have == WIRE_HEADER_SIZE) want = WIRE_HEADER_SIZE + (buf[28] | (buf[29] << 8));
    }
    size_t length = want - WIRE_HEADER_SIZE;
    st = wire_decode(buf, WIRE_HEADER_SIZE + length, frame, nullptr);
    if (why) *why = st;
    if (st != WIRE_OK) return fail(r, WIRE_RECV_MALFORMED);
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

bool wire_recv(int sock, WireFrame* frame, int* got_fd, int timeout_ms) {
    return wire_recv_status(sock, frame, got_fd, timeout_ms, nullptr) == WIRE_RECV_OK;
}
