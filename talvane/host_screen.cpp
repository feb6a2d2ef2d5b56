// host_screen: the emulator's own terminal screen on a client's terminal. It shows the host
// session (recent output first, then live output and DISPLAY text), sends typed keys to the
// host, and ends at the hot key, when the queue reaches its BACKGROUND line, or when the
// terminal closes. Ctrl-T opens the emulator's command line at the bottom row; an ACCEPT
// that waits for the user reads its line here.
#include "talvane/host_screen.h"

#include <poll.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "talvane/display.h"
#include "talvane/host.h"
#include "talvane/queue.h"
#include "talvane/host_screen_accept.h"
#include "talvane/transfer.h"
#include "talvane/tvl.h"
#include "talvane/tvl_host_parse.h"

constexpr char KEY_COMMAND_LINE = 0x14;     // Ctrl-T
constexpr char KEY_INTERRUPT = 0x03;        // Ctrl-C
constexpr char KEY_ESC = 0x1B;
constexpr int DEFAULT_HOT_KEY = 0x1D;       // Ctrl-]
constexpr size_t REDRAW_BYTES = 4096;       // recent host output drawn when the screen opens
constexpr int POLL_MS = 50;

struct ScreenState {
    std::mutex mu;
    std::condition_variable cv;
    int screens_up = 0;
    bool command_line_open = false;   // stays open across visits until Esc closes it
    std::string command_line;
    // ACCEPT: wanted by the command, being typed on a screen, then finished with a code.
    bool accept_wanted = false;
    bool accept_done = false;
    int16_t accept_code = 0;
    std::string accept_prompt;
    std::string accept_line;
};

static ScreenState scr;

int screen_hot_key(const std::string& setting) {
    if (strcasecmp(setting.c_str(), "NONE") == 0) return -1;
    if (setting.size() == 6 && strncasecmp(setting.c_str(), "CTRL-", 5) == 0) {
        unsigned char c = static_cast<unsigned char>(setting[5]);
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
        if (c >= '@' && c <= '_') return c - '@';
    }
    return DEFAULT_HOT_KEY;
}

static int current_hot_key() {
    std::string value;
    if (!tvl_get_setting("HOT-KEY", &value)) return DEFAULT_HOT_KEY;
    return screen_hot_key(value);
}

bool screen_command_line_open() {
    std::lock_guard<std::mutex> lock(scr.mu);
    return scr.command_line_open;
}

static void put(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t w = write(fd, s.data() + done, s.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        done += static_cast<size_t>(w);
    }
}

// The bottom row: the command line or the ACCEPT prompt, the cursor at its end.
static void draw_bottom(int fd, const std::string& text) {
    put(fd, "\x1b" "7\x1b[999;1H\x1b[2K" + text);
}

static void close_bottom(int fd) { put(fd, "\x1b[999;1H\x1b[2K\x1b" "8"); }

static void draw_command_line(int fd) {
    std::lock_guard<std::mutex> lock(scr.mu);
    draw_bottom(fd, "TVL> " + scr.command_line);
}

static void draw_accept(int fd) {
    std::lock_guard<std::mutex> lock(scr.mu);
    draw_bottom(fd, scr.accept_prompt + scr.accept_line);
}

static void finish_accept(int16_t code) {
    std::lock_guard<std::mutex> lock(scr.mu);
    if (!scr.accept_wanted || scr.accept_done) return;
    scr.accept_done = true;
    scr.accept_code = code;
    scr.cv.notify_all();
}

// One key for a line being edited (command line or ACCEPT): true when Enter ended it.
static bool edit_key(std::string* line, char c, size_t max, int fd) {
    if (c == '\r' || c == '\n') return true;
    if ((c == '\b' || c == 0x7F) && !line->empty()) {
        line->pop_back();
        put(fd, "\b \b");
    } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F && line->size() < max) {
        line->push_back(c);
        put(fd, std::string(1, c));
    }
    return false;
}

static void run_command_line(int fd) {
    std::string line;
    {
        std::lock_guard<std::mutex> lock(scr.mu);
        line = scr.command_line;
        scr.command_line.clear();
    }
    int16_t code = tvl_execute(line.c_str(), 0, false);
    char note[64];
    snprintf(note, sizeof note, "  -> %d", code);
    put(fd, note);   // the code stays on the row until the next key redraws it
}

enum KeyResult { KEY_GO_ON, KEY_LEAVE };

static KeyResult take_key(int fd, char c, int hot_key, bool* bottom_dirty) {
    bool accepting, command_line;
    {
        std::lock_guard<std::mutex> lock(scr.mu);
        accepting = scr.accept_wanted && !scr.accept_done;
        command_line = scr.command_line_open;
    }
    if (hot_key >= 0 && static_cast<unsigned char>(c) == hot_key) {
        if (accepting) finish_accept(TVL_USER_ENDED);
        return KEY_LEAVE;
    }
    if (accepting) {
        if (c == KEY_ESC || c == KEY_INTERRUPT) {
            finish_accept(TVL_USER_ENDED);
            close_bottom(fd);
            return KEY_GO_ON;
        }
        bool done;
        {
            std::lock_guard<std::mutex> lock(scr.mu);
            done = edit_key(&scr.accept_line, c, TVL_VALUE_MAX, fd);
        }
        if (done) {
            finish_accept(TVL_OK);
            close_bottom(fd);
        }
        return KEY_GO_ON;
    }
    if (command_line) {
        if (*bottom_dirty) {
            draw_command_line(fd);
            *bottom_dirty = false;
        }
        if (c == KEY_ESC) {
            std::lock_guard<std::mutex> lock(scr.mu);
            scr.command_line_open = false;
            scr.command_line.clear();
            close_bottom(fd);
            return KEY_GO_ON;
        }
        bool done;
        {
            std::lock_guard<std::mutex> lock(scr.mu);
            done = edit_key(&scr.command_line, c, TVL_LINE_MAX, fd);
        }
        if (done) {
            run_command_line(fd);
            *bottom_dirty = true;
        }
        return KEY_GO_ON;
    }
    if (c == KEY_COMMAND_LINE) {
        {
            std::lock_guard<std::mutex> lock(scr.mu);
            scr.command_line_open = true;
            scr.command_line.clear();
        }
        draw_command_line(fd);
        return KEY_GO_ON;
    }
    if (c == KEY_INTERRUPT) transfer_request_abort();
    host_send(std::string(1, c));
    return KEY_GO_ON;
}

// Keys of one read: a lone Esc is a key; an escape sequence (several bytes at once that
// begin with Esc) goes to the host whole, or is ignored while a line is being edited.
static KeyResult take_keys(int fd, const char* buf, size_t n, int hot_key, bool* bottom_dirty) {
    if (n > 1 && buf[0] == KEY_ESC) {
        bool editing;
        {
            std::lock_guard<std::mutex> lock(scr.mu);
            editing = scr.command_line_open || (scr.accept_wanted && !scr.accept_done);
        }
        for (size_t i = 0; i < n; ++i)
            if (hot_key >= 0 && static_cast<unsigned char>(buf[i]) == hot_key)
                return take_key(fd, buf[i], hot_key, bottom_dirty);
        if (!editing) host_send(std::string(buf, n));
        return KEY_GO_ON;
    }
    for (size_t i = 0; i < n; ++i)
        if (take_key(fd, buf[i], hot_key, bottom_dirty) == KEY_LEAVE) return KEY_LEAVE;
    return KEY_GO_ON;
}

void screen_foreground(int tty_fd, bool for_queue, int client_fd) {
    if (tty_fd < 0) return;
    uint64_t mark = queue_background_mark();
    // A plain visit ends with the queue only when a BACKGROUND line is already on its way.
    bool watch_queue = for_queue || !queue_background_reached(mark);
    termios saved{};
    bool is_tty = tcgetattr(tty_fd, &saved) == 0;
    if (is_tty) {
        termios raw = saved;
        cfmakeraw(&raw);
        tcsetattr(tty_fd, TCSANOW, &raw);
    }
    put(tty_fd, "\x1b[?1049h\x1b[H\x1b[2J");
    size_t host_cursor = 0, display_cursor = 0;
    std::string recent = host_screen_since(&host_cursor);
    if (recent.size() > REDRAW_BYTES) recent.erase(0, recent.size() - REDRAW_BYTES);
    put(tty_fd, recent);
    display_since(&display_cursor);   // DISPLAY text from before the visit is not redrawn
    host_set_watched(true);
    {
        std::lock_guard<std::mutex> lock(scr.mu);
        ++scr.screens_up;
        scr.cv.notify_all();
    }
    bool bottom_dirty = true, accept_shown = false;
    for (;;) {
        if (watch_queue && queue_background_reached(mark)) break;
        bool command_line, accepting;
        {
            std::lock_guard<std::mutex> lock(scr.mu);
            command_line = scr.command_line_open;
            accepting = scr.accept_wanted && !scr.accept_done;
        }
        if (accepting && !accept_shown) draw_accept(tty_fd);
        accept_shown = accepting;
        if (command_line && bottom_dirty) {
            draw_command_line(tty_fd);
            bottom_dirty = false;
        }
        // Host output waits while a line is being edited at the bottom.
        if (!command_line && !accepting) {
            put(tty_fd, host_screen_since(&host_cursor));
            put(tty_fd, display_since(&display_cursor));
        }
        // The client waits for the answer and sends nothing meanwhile: a hang-up on its
        // socket means it has gone (killed, say), and the screen must not stay behind.
        pollfd p[2] = {{tty_fd, POLLIN, 0}, {client_fd, POLLRDHUP, 0}};
        int n = poll(p, client_fd >= 0 ? 2 : 1, POLL_MS);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (client_fd >= 0 && (p[1].revents & (POLLRDHUP | POLLHUP | POLLERR))) break;
        if (n == 0 || !(p[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
        char buf[256];
        ssize_t r = read(tty_fd, buf, sizeof buf);
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (r <= 0) break;   // the terminal has gone
        if (take_keys(tty_fd, buf, static_cast<size_t>(r), current_hot_key(), &bottom_dirty) ==
            KEY_LEAVE)
            break;
    }
    {
        std::lock_guard<std::mutex> lock(scr.mu);
        --scr.screens_up;
    }
    host_set_watched(false);
    // What arrived while the user watched has been shown; script reads start after it.
    host_discard_unread();
    // An ACCEPT that was being answered on this screen cannot go on without it.
    finish_accept(TVL_USER_ENDED);
    put(tty_fd, "\x1b[?1049l");
    if (is_tty) tcsetattr(tty_fd, TCSANOW, &saved);
    // The descriptor stays open: it belongs to the connection that brought it, which closes
    // it before answering (closing it here too could close another thread's new descriptor).
}

int16_t screen_accept_line(const char* prompt, std::string* line, int wait_ms) {
    std::unique_lock<std::mutex> lock(scr.mu);
    if (scr.accept_wanted) return TVL_BUSY;   // another ACCEPT already waits for the user
    scr.accept_wanted = true;
    scr.accept_done = false;
    scr.accept_code = 0;
    scr.accept_prompt = prompt ? prompt : "";
    scr.accept_line.clear();
    int16_t code;
    if (!scr.cv.wait_for(lock, std::chrono::milliseconds(wait_ms),
                         [] { return scr.screens_up > 0 || scr.accept_done; })) {
        code = TVL_TIMEOUT;
    } else {
        scr.cv.wait(lock, [] { return scr.accept_done; });
        code = scr.accept_code;
        if (code == TVL_OK) *line = scr.accept_line;
    }
    scr.accept_wanted = false;
    scr.accept_done = false;
    return code;
}

bool screen_accept(const char* prompt, std::string* line) {
    return screen_accept_line(prompt, line, SCREEN_ACCEPT_WAIT_MS) == TVL_OK;
}
