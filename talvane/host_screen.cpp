// host_screen: the emulator's own terminal screen on a client's terminal. It shows the host
// session drawn from its terminal model (which holds DISPLAY text too), sends typed keys to the host,
// and ends at the hot key, when the queue reaches its BACKGROUND line, when the terminal
// closes or stays full. Ctrl-T opens the emulator's command line at the bottom row; an ACCEPT
// that waits for the user reads its line here.
#include "talvane/host_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "talvane/host.h"
#include "talvane/host_model.h"
#include "talvane/queue.h"
#include "talvane/host_screen_accept.h"
#include "talvane/host_screen_job.h"
#include "talvane/transfer.h"
#include "talvane/tvl.h"
#include "talvane/tvl_host_parse.h"

constexpr char KEY_COMMAND_LINE = 0x14;     // Ctrl-T
constexpr char KEY_INTERRUPT = 0x03;        // Ctrl-C
constexpr char KEY_ESC = 0x1B;
constexpr int DEFAULT_HOT_KEY = 0x1D;       // Ctrl-]
constexpr int POLL_MS = 20;                 // at most one frame of the model this often
constexpr int ASIDE_POLL_MS = 50;           // how often a stopped client's job is looked at
constexpr int TTY_STUCK_MS = 4000;          // a terminal that takes no frame this long has gone
constexpr size_t TTY_OUT_MAX = 8 << 20;     // drawn and not yet written (a frame is far less)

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
    uint64_t accept_serial = 0;   // counts ACCEPTs, so a screen tells one from the next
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

// The handed-over terminal, written without blocking: what is drawn waits in `out` until
// the terminal takes it. A frame of the model is drawn only once the last one has gone out,
// so `out` holds about one frame.
struct Tty {
    int fd = -1;
    std::string out;
    std::chrono::steady_clock::time_point drained;   // when `out` was last empty
    bool gone = false;     // a write failed, or the terminal stayed full too long
    ModelFrame frame;      // what the terminal shows of the host's screen
};

static void put(Tty& tty, const std::string& s) {
    if (tty.out.size() + s.size() > TTY_OUT_MAX) tty.gone = true;   // it cannot keep up
    if (!tty.gone) tty.out += s;
}

// Writes what the terminal takes now; false once it has gone, or has not taken what was
// drawn within TTY_STUCK_MS (a stopped client, a pipe nobody drains: a terminal kept full
// takes a few bytes now and then, so a trickle does not count as keeping up).
static bool flush(Tty& tty) {
    auto now = std::chrono::steady_clock::now();
    while (!tty.out.empty() && !tty.gone) {
        ssize_t w = write(tty.fd, tty.out.data(), tty.out.size());
        if (w > 0) {
            tty.out.erase(0, static_cast<size_t>(w));
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else if (w < 0 && errno == EAGAIN) {
            if (now - tty.drained > std::chrono::milliseconds(TTY_STUCK_MS)) tty.gone = true;
            break;
        } else {
            tty.gone = true;
        }
    }
    if (tty.out.empty()) tty.drained = now;
    return !tty.gone;
}

// The bottom row: the command line or the ACCEPT prompt, the cursor at its end.
static void draw_bottom(Tty& tty, const std::string& text) {
    put(tty, "\x1b" "7\x1b[999;1H\x1b[2K" + text);
}

// The bottom row given back to the host's screen: redrawn from the model with the cursor.
static void close_bottom(Tty& tty) {
    put(tty, "\x1b[999;1H\x1b[2K\x1b" "8");
    if (!tty.frame.lines.empty()) tty.frame.lines.back().clear();
    tty.frame.cursor_row = -1;
}

static void draw_command_line(Tty& tty) {
    std::lock_guard<std::mutex> lock(scr.mu);
    draw_bottom(tty, "TVL> " + scr.command_line);
}

static void draw_accept(Tty& tty) {
    std::lock_guard<std::mutex> lock(scr.mu);
    draw_bottom(tty, scr.accept_prompt + scr.accept_line);
}

static void finish_accept(int16_t code) {
    std::lock_guard<std::mutex> lock(scr.mu);
    if (!scr.accept_wanted || scr.accept_done) return;
    scr.accept_done = true;
    scr.accept_code = code;
    scr.cv.notify_all();
}

// One key for a line being edited (command line or ACCEPT): true when Enter ended it.
static bool edit_key(std::string* line, char c, size_t max, Tty& tty) {
    if (c == '\r' || c == '\n') return true;
    if ((c == '\b' || c == 0x7F) && !line->empty()) {
        line->pop_back();
        put(tty, "\b \b");
    } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F && line->size() < max) {
        line->push_back(c);
        put(tty, std::string(1, c));
    }
    return false;
}

static void run_command_line(Tty& tty) {
    std::string line;
    {
        std::lock_guard<std::mutex> lock(scr.mu);
        line = scr.command_line;
        scr.command_line.clear();
    }
    int16_t code = tvl_execute(line.c_str(), 0, false);
    char note[64];
    snprintf(note, sizeof note, "  -> %d", code);
    put(tty, note);   // the code stays on the row until the next key redraws it
}

enum KeyResult { KEY_GO_ON, KEY_LEAVE };

static KeyResult take_key(Tty& tty, char c, int hot_key, bool* bottom_dirty) {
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
            close_bottom(tty);
            return KEY_GO_ON;
        }
        bool done;
        {
            std::lock_guard<std::mutex> lock(scr.mu);
            done = edit_key(&scr.accept_line, c, TVL_VALUE_MAX, tty);
        }
        if (done) {
            finish_accept(TVL_OK);
            close_bottom(tty);
        }
        return KEY_GO_ON;
    }
    if (command_line) {
        if (*bottom_dirty) {
            draw_command_line(tty);
            *bottom_dirty = false;
        }
        if (c == KEY_ESC) {
            std::lock_guard<std::mutex> lock(scr.mu);
            scr.command_line_open = false;
            scr.command_line.clear();
            close_bottom(tty);
            return KEY_GO_ON;
        }
        bool done;
        {
            std::lock_guard<std::mutex> lock(scr.mu);
            done = edit_key(&scr.command_line, c, TVL_LINE_MAX, tty);
        }
        if (done) {
            run_command_line(tty);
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
        draw_command_line(tty);
        return KEY_GO_ON;
    }
    if (c == KEY_INTERRUPT) transfer_request_abort();
    host_send(std::string(1, c));
    return KEY_GO_ON;
}

// Keys of one read: a lone Esc is a key; an escape sequence (several bytes at once that
// begin with Esc) goes to the host whole, or is ignored while a line is being edited.
static KeyResult take_keys(Tty& tty, const char* buf, size_t n, int hot_key, bool* bottom_dirty) {
    if (n > 1 && buf[0] == KEY_ESC) {
        bool editing;
        {
            std::lock_guard<std::mutex> lock(scr.mu);
            editing = scr.command_line_open || (scr.accept_wanted && !scr.accept_done);
        }
        for (size_t i = 0; i < n; ++i)
            if (hot_key >= 0 && static_cast<unsigned char>(buf[i]) == hot_key)
                return take_key(tty, buf[i], hot_key, bottom_dirty);
        if (!editing) host_send(std::string(buf, n));
        return KEY_GO_ON;
    }
    for (size_t i = 0; i < n; ++i)
        if (take_key(tty, buf[i], hot_key, bottom_dirty) == KEY_LEAVE) return KEY_LEAVE;
    return KEY_GO_ON;
}

// The terminal's size (80 x 24 when it does not say), and the host told about it.
static void follow_window_size(int fd) {
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) {
        ws.ws_col = MODEL_COLS_DEFAULT;
        ws.ws_row = MODEL_ROWS_DEFAULT;
    }
    host_window_size(ws.ws_col, ws.ws_row);
}

// While the client's job is stopped or in the background the shell has the terminal: the
// screen leaves it (normal screen, and the modes found, unless the shell has already set its
// own), stops reading it and sets the descriptor blocking again (the shell shares it). Back
// in the foreground: raw mode, the alternate screen and a full redraw.
struct ScreenModes {
    termios saved, raw;
    bool is_tty;
    int saved_flags;   // -1: the screen has a description of its own, the client's is untouched
};

// The screen's own open file description of the client's terminal (opened anew through
// /proc/self/fd), non-blocking whatever the client does: O_NONBLOCK belongs to a
// description, and on the one the client handed over it could clear the flag and leave the
// screen in a write for good. Only a terminal or a pipe is opened anew, and only when the
// new description is of the same file (a pty master would open a new pty instead). -1 when
// none can be had: the screen then sets the flag on the shared one for the visit.
static int own_description(int fd) {
    int pty_number;
    if (ioctl(fd, TIOCGPTN, &pty_number) == 0) return -1;   // a pty master
    struct stat given {}, own {};
    if (fstat(fd, &given) != 0 || !(S_ISCHR(given.st_mode) || S_ISFIFO(given.st_mode))) return -1;
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    int fresh = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fresh < 0) return -1;
    if (fstat(fresh, &own) != 0 || own.st_dev != given.st_dev || own.st_ino != given.st_ino ||
        own.st_rdev != given.st_rdev) {
        close(fresh);
        return -1;
    }
    return fresh;
}

static void step_aside(Tty& tty, const ScreenModes& m, bool at_end) {
    put(tty, "\x1b[0m\x1b[?25h\x1b[?1049l");
    for (int i = 0; i < 50 && flush(tty) && !tty.out.empty(); ++i) {
        pollfd p = {tty.fd, POLLOUT, 0};
        poll(&p, 1, 20);
    }
    tty.out.clear();
    if (m.saved_flags >= 0) fcntl(tty.fd, F_SETFL, m.saved_flags);
    termios now{};
    bool still_raw = tcgetattr(tty.fd, &now) == 0 && now.c_lflag == m.raw.c_lflag &&
                     now.c_iflag == m.raw.c_iflag && now.c_oflag == m.raw.c_oflag;
    if (m.is_tty && (at_end || still_raw)) tcsetattr(tty.fd, TCSANOW, &m.saved);
}

static void step_back(Tty& tty, const ScreenModes& m) {
    if (m.is_tty) tcsetattr(tty.fd, TCSANOW, &m.raw);
    if (m.saved_flags >= 0) fcntl(tty.fd, F_SETFL, m.saved_flags | O_NONBLOCK);
    tty.frame = ModelFrame{};   // redrawn in full
    tty.drained = std::chrono::steady_clock::now();
    follow_window_size(tty.fd);
    put(tty, "\x1b[?1049h");
}

void screen_foreground(int given_fd, bool for_queue, int client_fd) {
    if (given_fd < 0) return;
    const int own_fd = own_description(given_fd);
    const int tty_fd = own_fd >= 0 ? own_fd : given_fd;
    uint64_t mark = queue_background_mark();
    // A plain visit ends with the queue only when a BACKGROUND line is already on its way.
    bool watch_queue = for_queue || !queue_background_reached(mark);
    ScreenModes modes{};
    modes.is_tty = tcgetattr(tty_fd, &modes.saved) == 0;
    if (modes.is_tty) {
        modes.raw = modes.saved;
        cfmakeraw(&modes.raw);
        tcsetattr(tty_fd, TCSANOW, &modes.raw);
    }
    // Without a description of its own: non-blocking for the visit only, on the shared one.
    modes.saved_flags = own_fd >= 0 ? -1 : fcntl(tty_fd, F_GETFL);
    if (modes.saved_flags >= 0) fcntl(tty_fd, F_SETFL, modes.saved_flags | O_NONBLOCK);
    const pid_t client_pid = screen_client_pid(client_fd);
    bool aside = false;   // the client's job is stopped or in the background
    Tty tty;
    tty.fd = tty_fd;
    tty.drained = std::chrono::steady_clock::now();
    follow_window_size(tty_fd);   // the model, and the host, take the terminal's size
    put(tty, "\x1b[?1049h");
    host_set_watched(true);
    {
        std::lock_guard<std::mutex> lock(scr.mu);
        ++scr.screens_up;
        scr.cv.notify_all();
    }
    // bottom_dirty: the command line's row holds a code ("-> n") until the next key redraws it.
    bool bottom_dirty = false, command_line_shown = false;
    uint64_t accept_shown = 0;   // the ACCEPT whose prompt this screen drew
    while (flush(tty)) {
        if (watch_queue && queue_background_reached(mark)) break;
        if (screen_client_in_foreground(client_pid, tty_fd) == aside) {
            aside = !aside;
            if (aside) {
                step_aside(tty, modes, false);
            } else {
                step_back(tty, modes);
                command_line_shown = false;
                accept_shown = 0;
            }
        }
        if (aside) {   // only the client's hang-up and the queue are watched meanwhile
            pollfd p = {client_fd, POLLRDHUP, 0};
            if (poll(&p, client_fd >= 0 ? 1 : 0, ASIDE_POLL_MS) > 0 &&
                (p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
                break;
            continue;
        }
        bool command_line, accepting;
        uint64_t accept_serial;
        {
            std::lock_guard<std::mutex> lock(scr.mu);
            command_line = scr.command_line_open;
            accepting = scr.accept_wanted && !scr.accept_done;
            accept_serial = scr.accept_serial;
        }
        // The host's screen waits while a line is being edited at the bottom (once drawn:
        // a visit opens on it, with the line over its bottom row), and while the terminal
        // has not taken the last frame.
        bool first_frame = tty.frame.cols == 0;
        if ((first_frame || (!command_line && !accepting)) && tty.out.empty()) {
            follow_window_size(tty_fd);
            put(tty, host_model_draw(&tty.frame, MODEL_ROWS_MAX));
        }
        if (tty.frame.cols != 0) {   // the lines go over the host's screen, once it is drawn
            if (accepting && accept_shown != accept_serial) draw_accept(tty);
            if (accepting) accept_shown = accept_serial;
            if (command_line && !command_line_shown) draw_command_line(tty);   // open on arrival
            command_line_shown = command_line;
        }
        if (!flush(tty)) break;
        // The client waits for the answer and sends nothing meanwhile: a hang-up on its
        // socket means it has gone (killed, say), and the screen must not stay behind.
        short out_events = tty.out.empty() ? 0 : POLLOUT;
        pollfd p[2] = {{tty_fd, static_cast<short>(POLLIN | out_events), 0}, {client_fd, POLLRDHUP, 0}};
        int n = poll(p, client_fd >= 0 ? 2 : 1, POLL_MS);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (client_fd >= 0 && (p[1].revents & (POLLRDHUP | POLLHUP | POLLERR))) break;
        if (p[0].revents & (POLLERR | POLLNVAL)) break;
        if (n == 0 || !(p[0].revents & (POLLIN | POLLHUP))) continue;
        char buf[256];
        ssize_t r = read(tty_fd, buf, sizeof buf);
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (r <= 0) break;   // the terminal has gone
        if (take_keys(tty, buf, static_cast<size_t>(r), current_hot_key(), &bottom_dirty) ==
            KEY_LEAVE)
            break;
    }
    {
        std::lock_guard<std::mutex> lock(scr.mu);
        --scr.screens_up;
    }
    host_set_watched(false);
    host_window_size(MODEL_COLS_DEFAULT, MODEL_ROWS_DEFAULT);   // nobody looks: 80 x 24
    // What arrived while the user watched has been shown; script reads start after it.
    host_discard_unread();
    // An ACCEPT that was being answered on this screen cannot go on without it.
    finish_accept(TVL_USER_ENDED);
    // The terminal back as it was, unless the screen is aside (the shell has it): a second
    // at most for it to take the last bytes.
    if (!aside) step_aside(tty, modes, true);
    if (own_fd >= 0) close(own_fd);
    // The given descriptor stays open: it belongs to the connection that brought it, which
    // closes it before answering (closing it here too could close another thread's new one).
}

int16_t screen_accept_line(const char* prompt, std::string* line, int wait_ms) {
    std::unique_lock<std::mutex> lock(scr.mu);
    if (scr.accept_wanted) return TVL_BUSY;   // another ACCEPT already waits for the user
    scr.accept_wanted = true;
    ++scr.accept_serial;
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
