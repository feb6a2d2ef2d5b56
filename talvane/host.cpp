// host: the link core. It opens one of the three transports, buffers what the host sends
// (a reader thread for the pseudo-terminal and TCP links, the session thread for the builtin
// host), feeds the screen's terminal model, and serves bounded reads and waits from that
// buffer.
#include "talvane/host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "talvane/cancel.h"
#include "talvane/host_internal.h"
#include "talvane/host_model.h"
#include "talvane/host_record.h"
#include "talvane/tvl.h"

enum HostKind { HOST_NONE, HOST_BUILTIN, HOST_EXEC, HOST_TCP, HOST_REPLAY };

struct HostLink {
    std::mutex mu;
    std::condition_variable cv;
    HostKind kind = HOST_NONE;
    bool up = false;
    int fd = -1;
    int wake[2] = {-1, -1};   // self-pipe that stops the reader thread
    pid_t child = -1;
    std::thread reader;
    std::string rx;           // unread data
    size_t rx_dropped = 0;
    int watched = 0;          // emulator screens showing the host now
    uint64_t generation = 0;
};

static HostLink link_state;
// Serialises open and close against each other (they join threads outside link_state.mu).
static std::mutex open_close_mu;

void host_deliver(const char* data, size_t size) {
    record_received(data, size);
    std::string clean;
    clean.reserve(size);
    for (size_t i = 0; i < size; ++i)
        if (data[i] != '\0') clean.push_back(data[i]);
    host_model_feed(clean.data(), clean.size());   // the screen shows it as it arrives
    std::unique_lock<std::mutex> lock(link_state.mu);
    HostLink& h = link_state;
    size_t done = 0;
    while (done < clean.size()) {
        // Back-pressure: wait for a reader to make room, unless nobody will (the link is
        // being taken down) or the user reads on the screen.
        h.cv.wait(lock, [] {
            return link_state.rx.size() < HOST_BUFFER_MAX || !link_state.up || link_state.watched > 0;
        });
        size_t take = clean.size() - done;
        if (h.up && h.watched == 0) take = std::min(take, HOST_BUFFER_MAX - h.rx.size());
        h.rx.append(clean, done, take);
        done += take;
        if (h.rx.size() > HOST_BUFFER_MAX) {
            size_t excess = h.rx.size() - HOST_BUFFER_MAX;
            h.rx.erase(0, excess);
            h.rx_dropped += excess;
        }
        h.cv.notify_all();
    }
}

void host_deliver_screen_only(const std::string& text) {
    record_screen(text);
    host_model_feed(text.data(), text.size());
}

void host_discard_unread() {
    std::lock_guard<std::mutex> lock(link_state.mu);
    link_state.rx.clear();
    link_state.cv.notify_all();   // a delivery waiting for room goes on
}

void host_mark_down() {
    record_link_hangup();
    std::lock_guard<std::mutex> lock(link_state.mu);
    link_state.up = false;
    link_state.cv.notify_all();
}

size_t host_dropped_bytes() {
    std::lock_guard<std::mutex> lock(link_state.mu);
    return link_state.rx_dropped;
}

uint64_t host_generation() {
    std::lock_guard<std::mutex> lock(link_state.mu);
    return link_state.generation;
}

// Reader of the pseudo-terminal and TCP links: until end of file, an error or a stop. It
// reads only when the last piece has been delivered, so a full buffer stops it.
static void reader_loop(int fd, int wake_fd, bool telnet) {
    char buf[4096];
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        int n = poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents) return;   // host_close: the link is being taken down
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t r = read(fd, buf, sizeof buf);
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (r <= 0) break;   // end of file, or EIO when the pty's child has gone
        if (telnet) {
            std::string data;
            tcp_receive(buf, static_cast<size_t>(r), &data);
            host_deliver(data.data(), data.size());
        } else {
            host_deliver(buf, static_cast<size_t>(r));
        }
    }
    host_mark_down();
}

// Takes the link down; open_close_mu is held by the caller.
static void close_link() {
    HostKind kind;
    std::thread reader;
    int fd, wake_w, wake_r;
    pid_t child;
    {
        std::lock_guard<std::mutex> lock(link_state.mu);
        HostLink& h = link_state;
        kind = h.kind;
        reader = std::move(h.reader);
        fd = h.fd;
        wake_r = h.wake[0];
        wake_w = h.wake[1];
        child = h.child;
        h.kind = HOST_NONE;
        h.up = false;
        h.fd = -1;
        h.wake[0] = h.wake[1] = -1;
        h.child = -1;
        h.rx.clear();
        ++h.generation;
        h.cv.notify_all();
    }
    if (kind != HOST_NONE) record_link_closed();
    if (kind == HOST_BUILTIN) builtin_stop();
    if (kind == HOST_REPLAY) replay_stop();
    if (wake_w >= 0) {
        ssize_t w = write(wake_w, "x", 1);
        (void)w;
    }
    if (reader.joinable()) reader.join();
    if (kind == HOST_TCP) tcp_end();
    if (fd >= 0) close(fd);
    if (wake_r >= 0) close(wake_r);
    if (wake_w >= 0) close(wake_w);
    if (child > 0) exec_stop(child);
    host_model_reset();   // nothing feeds it any more: the next link starts on a blank screen
}

void host_close() {
    std::lock_guard<std::mutex> oc(open_close_mu);
    close_link();
}

bool host_open(const char* spec, std::string* error) {
    // Closing and opening under one hold of the lock: two resets at once must not both
    // find the link closed and then both install a reader thread.
    std::lock_guard<std::mutex> oc(open_close_mu);
    close_link();
    std::string s = spec ? spec : "";
    HostKind kind;
    int fd = -1;
    pid_t child = -1;
    int cols, rows;
    host_model_size(&cols, &rows);
    if (s.empty() || s == "builtin") {
        kind = HOST_BUILTIN;
    } else if (s.compare(0, 5, "exec:") == 0) {
        kind = HOST_EXEC;
        std::string term = host_terminal_type();
        for (char& c : term) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        if (!exec_start(s.c_str() + 5, cols, rows, term, &fd, &child, error)) return false;
    } else if (s.compare(0, 4, "tcp:") == 0) {
        kind = HOST_TCP;
        if (!tcp_connect(s.c_str() + 4, &fd, error)) return false;
        tcp_begin(fd, cols, rows);
    } else if (s.compare(0, 7, "replay:") == 0) {
        kind = HOST_REPLAY;
    } else {
        *error = "unknown host \"" + s + "\" (use builtin, exec:COMMAND, tcp:HOST:PORT or replay:FILE)";
        return false;
    }
    int wake[2] = {-1, -1};
    bool own_thread = kind == HOST_BUILTIN || kind == HOST_REPLAY;
    if (!own_thread && pipe2(wake, O_CLOEXEC) != 0) {
        *error = std::string("cannot create a pipe: ") + strerror(errno);
        if (kind == HOST_TCP) tcp_end();
        close(fd);
        if (child > 0) exec_stop(child);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(link_state.mu);
        HostLink& h = link_state;
        h.kind = kind;
        h.up = true;
        h.fd = fd;
        h.child = child;
        h.wake[0] = wake[0];
        h.wake[1] = wake[1];
        h.rx.clear();
        h.rx_dropped = 0;
    }
    record_link_opened(s.empty() ? "builtin" : s);
    if (own_thread) {
        bool started = kind == HOST_BUILTIN ? builtin_start(error) : replay_start(s.substr(7), error);
        if (!started) {
            record_link_closed();
            std::lock_guard<std::mutex> lock(link_state.mu);
            link_state.kind = HOST_NONE;
            link_state.up = false;
            return false;
        }
    } else {
        std::thread t(reader_loop, fd, wake[0], kind == HOST_TCP);
        std::lock_guard<std::mutex> lock(link_state.mu);
        link_state.reader = std::move(t);
    }
    return true;
}

bool host_is_open() {
    std::lock_guard<std::mutex> lock(link_state.mu);
    return link_state.up;
}

bool host_can_transfer() {
    std::lock_guard<std::mutex> lock(link_state.mu);
    return link_state.up && (link_state.kind == HOST_BUILTIN || link_state.kind == HOST_REPLAY);
}

bool host_write_all(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        // send() keeps a closed TCP peer from raising SIGPIPE; a pty is written plainly.
        ssize_t w = send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (w < 0 && errno == ENOTSOCK) w = write(fd, data + done, size - done);
        if (w > 0) {
            done += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN) {
            pollfd p = {fd, POLLOUT, 0};
            if (poll(&p, 1, 5000) <= 0) return false;
            continue;
        }
        return false;
    }
    return true;
}

std::string host_terminal_type() {
    std::string value;
    if (!tvl_get_setting("TERMINAL-TYPE", &value) || value.empty()) return "VT100";
    return value;
}

// The one way out for bytes to the host, whatever its kind.
bool host_send(const std::string& bytes) {
    // Held while writing, so that a reset cannot close the descriptor (and another thread
    // reuse its number) in the middle of the write.
    std::lock_guard<std::mutex> oc(open_close_mu);
    HostKind kind;
    int fd;
    {
        std::lock_guard<std::mutex> lock(link_state.mu);
        if (!link_state.up) return false;
        kind = link_state.kind;
        fd = link_state.fd;
    }
    record_sent(bytes);
    if (kind == HOST_BUILTIN) builtin_input(bytes);
    if (kind == HOST_REPLAY) replay_input(bytes);
    if (kind == HOST_BUILTIN || kind == HOST_REPLAY) return true;
    bool ok = kind == HOST_TCP ? tcp_send(bytes) : host_write_all(fd, bytes.data(), bytes.size());
    if (!ok) host_mark_down();
    return ok;
}

bool host_read(std::string* out, const std::string& terminators, size_t max, int timeout_ms,
               char* ended_by) {
    const std::string terms = terminators.empty() ? std::string("\r") : terminators;
    if (max == 0) max = 1;
    out->clear();
    *ended_by = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::unique_lock<std::mutex> lock(link_state.mu);
    HostLink& h = link_state;
    bool timed_out = false;
    for (;;) {
        // A terminator right after `max` bytes still ends the read cleanly.
        size_t pos = h.rx.find_first_of(terms);
        if (pos != std::string::npos && pos <= max) {
            out->assign(h.rx, 0, pos);
            *ended_by = h.rx[pos];
            h.rx.erase(0, pos + 1);
            h.cv.notify_all();
            return true;
        }
        if (h.rx.size() >= max) {
            out->assign(h.rx, 0, max);
            h.rx.erase(0, max);
            h.cv.notify_all();
            return true;
        }
        // A time-out leaves a partial line buffered for the next read; a lost link will never
        // complete it, so then what has come is the answer.
        if (timed_out && h.up) return false;
        if (!h.up) {
            if (h.rx.empty()) return false;
            out->swap(h.rx);
            h.rx.clear();
            return true;
        }
        if (cancel_requested()) return false;  // the client has gone
        timed_out = h.cv.wait_until(lock, deadline) == std::cv_status::timeout;
    }
}

bool host_wait_for(const std::string& text, int timeout_ms) {
    if (text.empty()) return true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::unique_lock<std::mutex> lock(link_state.mu);
    HostLink& h = link_state;
    for (;;) {
        size_t pos = h.rx.find(text);
        if (pos != std::string::npos) {
            h.rx.erase(0, pos + text.size());
            h.cv.notify_all();
            return true;
        }
        // What was looked through is consumed; keep only a tail that may start the text.
        if (h.rx.size() >= text.size()) {
            h.rx.erase(0, h.rx.size() - (text.size() - 1));
            h.cv.notify_all();
        }
        if (!h.up || cancel_requested()) return false;
        if (h.cv.wait_until(lock, deadline) == std::cv_status::timeout) {
            pos = h.rx.find(text);
            if (pos == std::string::npos) return false;
            h.rx.erase(0, pos + text.size());
            return true;
        }
    }
}

void host_wake_waiters() {
    std::lock_guard<std::mutex> lock(link_state.mu);
    link_state.cv.notify_all();
}

void host_window_size(int cols, int rows) {
    std::lock_guard<std::mutex> oc(open_close_mu);
    int was_cols, was_rows;
    host_model_size(&was_cols, &was_rows);
    host_model_resize(cols, rows);
    host_model_size(&cols, &rows);   // as the model clamped it
    if (cols == was_cols && rows == was_rows) return;
    HostKind kind;
    int fd;
    {
        std::lock_guard<std::mutex> lock(link_state.mu);
        kind = link_state.kind;
        fd = link_state.fd;
    }
    if (kind == HOST_TCP) tcp_window_size(cols, rows);
    if (kind == HOST_EXEC && fd >= 0) {
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(cols);
        ws.ws_row = static_cast<unsigned short>(rows);
        ioctl(fd, TIOCSWINSZ, &ws);   // the kernel tells the program (SIGWINCH)
    }
}

void host_set_watched(bool watched) {
    std::lock_guard<std::mutex> lock(link_state.mu);
    link_state.watched += watched ? 1 : -1;
    link_state.cv.notify_all();
}
