// keyboard_term: reads the terminal's bytes and turns them into queued keys. Bytes that
// may begin a longer sequence wait up to 30 ms for the rest; after that a lone Esc is Esc
// and a broken sequence is dropped.
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/console_internal.h"
#include "platform/keyboard_internal.h"

namespace {

constexpr int ESC_WAIT_MS = 30;
// A paste whose end marker never comes (a broken terminal) ends after this long with nothing
// more sent, so that the keys after it are keys again.
constexpr int PASTE_WAIT_MS = 1000;

long long now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Decodes what can be decoded; `final` when the wait for the rest of a sequence is over.
void decode_pending(bool final) {
    size_t at = 0;
    while (at < console_state.keys.pending_len) {
        const uint8_t* buf = console_state.keys.pending + at;
        size_t len = console_state.keys.pending_len - at;
        KeyEvent ev;
        size_t used;
        if (console_state.keys.in_paste) {
            // A paste waits for room in the queue rather than lose its text.
            if (key_queue_count() == KEY_QUEUE_SIZE) break;
            bool ended = false;
            used = key_decode_pasted(buf, len, final, &ev, &ended);
            if (ended) console_state.keys.in_paste = false;
        } else if (len >= PASTE_MARKER_LEN && memcmp(buf, PASTE_START, PASTE_MARKER_LEN) == 0) {
            console_state.keys.in_paste = true;
            ev = KeyEvent{-1, 0, false, false};
            used = PASTE_MARKER_LEN;
        } else {
            used = key_decode(buf, len, final, &ev);
        }
        if (used == 0) break;
        if (ev.code >= 0) key_queue_push(ev);
        at += used;
    }
    if (at > 0) {
        memmove(console_state.keys.pending, console_state.keys.pending + at, console_state.keys.pending_len - at);
        console_state.keys.pending_len -= at;
        console_state.keys.pending_since = now_ms();
    }
}

// Reads what is there without waiting. False when the terminal has gone.
bool read_available(int fd) {
    for (;;) {
        if (console_state.keys.pending_len == sizeof console_state.keys.pending) decode_pending(true);
        if (console_state.keys.pending_len == sizeof console_state.keys.pending) return true;   // a paste waits for the queue
        ssize_t n = read(fd, console_state.keys.pending + console_state.keys.pending_len, sizeof console_state.keys.pending - console_state.keys.pending_len);
        if (n > 0) {
            console_state.keys.last_input = now_ms();
            if (console_state.keys.pending_len == 0) console_state.keys.pending_since = console_state.keys.last_input;
            console_state.keys.pending_len += static_cast<size_t>(n);
            struct pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return true;
            continue;
        }
        if (n == 0) return false;  // end of file: the terminal was closed
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        return false;  // EIO and the like
    }
}

}  // namespace

bool keyboard_term_pump(int wait_ms) {
    int fd = console_term_in_fd();
    if (fd < 0) return true;
    console_term_job_control();
    console_term_poll_resize();
    if (console_state.keys.pending_len > 0) {  // the rest of a sequence may still come
        long long left = console_state.keys.pending_since + ESC_WAIT_MS - now_ms();
        if (left <= 0) {
            decode_pending(true);
        } else if (wait_ms > left) {
            wait_ms = static_cast<int>(left);
        }
    }
    if (key_queue_count() > 0) wait_ms = 0;
    struct pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, wait_ms);
    if (r < 0) {
        if (errno != EINTR) return false;
        console_term_job_control();  // SIGTSTP and SIGCONT land here
        console_term_poll_resize();  // and SIGWINCH
        return true;
    }
    if (r > 0) {
        if (p.revents & POLLIN) {
            if (!read_available(fd)) return false;
        } else if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            return false;
        }
    }
    decode_pending(false);
    if (console_state.keys.pending_len > 0 && now_ms() - console_state.keys.pending_since >= ESC_WAIT_MS) decode_pending(true);
    if (console_state.keys.in_paste && console_state.keys.pending_len == 0 && now_ms() - console_state.keys.last_input >= PASTE_WAIT_MS)
        console_state.keys.in_paste = false;
    return true;
}

void keyboard_term_reset() {
    console_state.keys.pending_len = 0;
    console_state.keys.in_paste = false;
}
