// intcall: raising "interrupt 21h" for the API client.
//
// The default routine carries the register block (and the buffer of the operation) to the
// resident emulator over its Unix socket and waits for the answer. One connection is kept
// for the life of the process, because the emulator ties command mode to it. Whenever the
// emulator cannot be reached the registers come back untouched, as from an interrupt that
// nobody hooks, and the connection is dropped so that the next call tries afresh.
#include "platform/intcall.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/platform_state.h"
#include "platform/sockpath.h"
#include "platform/wire.h"

PlatformState platform_state;

namespace {

constexpr LinkState& link_state = platform_state.link;

// Connects to the emulator's socket; -1 when nobody listens there, or when the listener
// belongs to another user (it could be an impostor collecting our commands).
int connect_emulator() {
    char path[sizeof(sockaddr_un::sun_path)];
    if (!sockpath_resolve(path, sizeof path)) return -1;
    int s = wire_connect(path);
    if (s < 0) return -1;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(s, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
        close(s);
        return -1;
    }
    return s;
}

// The client's terminal for the emulator to use: standard input when it is one, else the
// controlling terminal. `*opened` tells whether the caller must close it.
int terminal_fd(bool* opened) {
    *opened = false;
    if (isatty(0)) return 0;
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) *opened = true;
    return fd;
}

// Connects when there is no connection yet; false when the emulator cannot be reached.
bool connected() {
    link_state.busy = false;
    if (link_state.sock < 0) link_state.sock = connect_emulator();
    if (link_state.sock < 0) return false;
    if (link_state.wait && !link_state.reader.on_slice) {
        // The receive then comes back every slice while the answer is slow to come.
        timeval slice{0, INT21_WAIT_SLICE_MS * 1000};
        setsockopt(link_state.sock, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
        link_state.reader.on_slice = link_state.wait;
    }
    return true;
}

// Reads the next answer; false (and the connection dropped) when none came. An emulator
// with no room for another connection answers at once with a busy frame and closes; the
// request may then have failed to go out, but the busy frame is still there to be read.
bool read_answer(bool sent, WireFrame* answer) {
    int got_fd = -1;
    bool ok = wire_read(link_state.sock, &link_state.reader, answer, &got_fd, sent ? -1 : 0, -1, nullptr) == WIRE_RECV_OK;
    if (got_fd >= 0) close(got_fd);  // the emulator has no business sending us one
    link_state.busy = ok && (answer->flags & WIRE_FLAG_BUSY);
    if (!ok || !sent || link_state.busy) {
        int21_disconnect();
        return false;
    }
    return true;
}

// The request of `size` bytes at the start of link_state.out and its answer into link_state.answer; false
// when the emulator could not be reached. The terminal flag says whether a descriptor goes.
bool exchange(size_t size, int pass_fd) {
    if (!connected()) return false;
    wire_set_flags(link_state.out, pass_fd >= 0 ? WIRE_FLAG_TERMINAL : 0);
    return read_answer(wire_send_bytes(link_state.sock, link_state.out, size, pass_fd), &link_state.answer);
}

// Encodes the request of `regs` and `buffer` into `out` (`room` bytes); its size, 0 when the
// frame cannot carry the buffer or there is no room (the call is then not served). The
// capacity the request gives goes to `*capacity`.
size_t encode_request(const Regs& regs, IntBuffer* buffer, uint8_t* out, size_t room, uint16_t* capacity) {
    *capacity = 0;
    if (!buffer) return wire_encode_parts(regs, 0, 0, nullptr, 0, out, room);
    buffer->out_len = 0;
    if (buffer->in_len > WIRE_MAX_BUFFER || (buffer->in_len > 0 && !buffer->data)) return 0;
    uint16_t cap = buffer->data ? buffer->capacity : 0;
    *capacity = cap < WIRE_MAX_BUFFER ? cap : static_cast<uint16_t>(WIRE_MAX_BUFFER);
    return wire_encode_parts(regs, 0, *capacity, buffer->data, buffer->in_len, out, room);
}

// The answer's registers, and its bytes into the caller's buffer up to what it accepts.
void take_answer(const WireFrame& answer, uint16_t capacity, Regs& regs, IntBuffer* buffer) {
    regs = answer.regs;
    if (buffer && buffer->data) {
        uint16_t n = answer.length < capacity ? answer.length : capacity;
        memcpy(buffer->data, answer.data, n);
        buffer->out_len = n;
    }
}

// One call over the socket; false when it was not served (the registers are then untouched).
bool socket_call(Regs& regs, IntBuffer* buffer) {
    uint16_t capacity = 0;
    size_t size = encode_request(regs, buffer, link_state.out, sizeof link_state.out, &capacity);
    if (size == 0) return false;
    bool ok;
    if (buffer && buffer->pass_terminal) {
        bool opened = false;
        int fd = terminal_fd(&opened);
        if (link_state.suspend) link_state.suspend();
        ok = exchange(size, fd);
        if (link_state.resume) link_state.resume();
        if (opened) close(fd);
    } else {
        ok = exchange(size, -1);
    }
    if (ok) take_answer(link_state.answer, capacity, regs, buffer);
    return ok;
}

}  // namespace

void int21(Regs& regs, IntBuffer* buffer) { link_state.routine(regs, buffer); }

void int21_set_routine(IntRoutine routine) { link_state.routine = routine ? routine : int21_socket; }

void int21_set_terminal_hooks(TerminalHook suspend, TerminalHook resume) {
    link_state.suspend = suspend;
    link_state.resume = resume;
}

void int21_set_wait_hook(WaitHook hook) { link_state.wait = hook; }

void int21_look_for_answers_awake() {
    cpu_set_t allowed;
    bool one = sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) <= 1;
    link_state.reader.spin_us = one ? 0 : INT21_ANSWER_SPIN_US;
}

void int21_hang_up() {
    if (link_state.sock >= 0) shutdown(link_state.sock, SHUT_RDWR);   // the receive under way ends at once
}

void int21_disconnect() {
    if (link_state.sock >= 0) close(link_state.sock);
    link_state.sock = -1;
    link_state.reader.have = 0;
    link_state.reader.on_slice = nullptr;
}

void platform_reset_state() {
    int21_disconnect();
    platform_state = PlatformState{};
}

bool int21_emulator_busy() { return link_state.busy; }

void int21_socket(Regs& regs, IntBuffer* buffer) { socket_call(regs, buffer); }

size_t int21_batch(Regs* regs, IntBuffer* const* buffers, size_t count) {
    if (link_state.routine != int21_socket) {
        for (size_t i = 0; i < count; ++i) link_state.routine(regs[i], buffers ? buffers[i] : nullptr);
        return count;
    }
    uint16_t capacity[INT21_BATCH_MAX];   // what each request of the burst accepts back
    size_t done = 0;
    while (done < count) {
        size_t used = 0, n = 0;
        while (done + n < count && n < INT21_BATCH_MAX) {
            IntBuffer* buffer = buffers ? buffers[done + n] : nullptr;
            if (buffer && buffer->pass_terminal) break;
            size_t size = encode_request(regs[done + n], buffer, link_state.out + used, sizeof link_state.out - used, &capacity[n]);
            if (size == 0) break;
            used += size;
            ++n;
        }
        // An entry that cannot go with others (a terminal, a buffer too large, no room
        // left) is called alone; the routine leaves it untouched when it cannot be served.
        if (n == 0) {
            if (!socket_call(regs[done], buffers ? buffers[done] : nullptr)) return done;
            ++done;
            continue;
        }
        if (!connected()) return done;
        bool sent = wire_send_bytes(link_state.sock, link_state.out, used);
        for (size_t i = 0; i < n; ++i) {
            if (!read_answer(sent, &link_state.answer)) return done;
            take_answer(link_state.answer, capacity[i], regs[done], buffers ? buffers[done] : nullptr);
            ++done;
        }
    }
    return done;
}
