// console_term: the terminal back end. The cell model is sent to the terminal through its
// terminfo entry (cursor addressing, colours, the alternate screen), in raw mode, with our
// own output buffer so that every byte is counted. Changed cells are remembered and sent
// at flush time, at most once a frame while a run redraws; with BIOS output each run of
// changed cells goes with its position and its full attributes, still in one write.
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <term.h>

#include "platform/console_internal.h"
#include "platform/keyboard_internal.h"

namespace {


volatile sig_atomic_t g_winch = 0;
volatile sig_atomic_t g_stop_asked = 0;   // SIGTSTP from outside
volatile sig_atomic_t g_continued = 0;    // SIGCONT, after a stop of any kind
volatile sig_atomic_t g_lent = 0;         // the emulator's screen has the terminal

// Frames: a loop that redraws faster than anyone can watch shows the screen at most once
// every FRAME_NS; the changes in between wait in the model.
constexpr int64_t FRAME_NS = 20 * 1000 * 1000;

int64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void out_drain() {
    size_t done = 0;
    while (done < console_state.term.out_len && !console_state.term.lost) {
        ssize_t n = write(console_state.term.out_fd, console_state.term.out + done, console_state.term.out_len - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            console_state.term.bytes += static_cast<uint64_t>(n);
        } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        } else {
            console_state.term.lost = true;  // EIO and friends: the terminal is gone; the keyboard says so
        }
    }
    console_state.term.out_len = 0;
}

void out_bytes(const char* s, size_t n) {
    while (n > 0) {
        if (console_state.term.out_len == sizeof console_state.term.out) out_drain();
        size_t room = sizeof console_state.term.out - console_state.term.out_len;
        size_t take = n < room ? n : room;
        memcpy(console_state.term.out + console_state.term.out_len, s, take);
        console_state.term.out_len += take;
        s += take;
        n -= take;
    }
}

void out_str(const char* s) {
    if (s) out_bytes(s, strlen(s));
}

int out_putc(int c) {
    char ch = static_cast<char>(c);
    out_bytes(&ch, 1);
    return c;
}

void out_cap(const char* cap) {
    if (cap) tputs(cap, 1, out_putc);
}

const char* cap_str(const char* name) {
    char* s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return nullptr;
    return s;
}

void out_goto(int x, int y) {  // 0-based
    out_cap(tparm(console_state.term.caps.cup, y, x));
}

void out_attr(uint8_t attr) {
    if (console_state.term.sent_attr == attr) return;
    console_state.term.sent_attr = attr;
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    out_cap(console_state.term.caps.sgr0);
    if (console_state.term.caps.colours >= 8 && console_state.term.caps.setaf && console_state.term.caps.setab) {
        if (console_state.term.caps.colours >= 16) {
            out_cap(tparm(console_state.term.caps.setaf, pc_to_ansi_colour(fg) + (fg & 8)));
        } else {
            out_cap(tparm(console_state.term.caps.setaf, pc_to_ansi_colour(fg)));
            if (fg & 8) out_cap(console_state.term.caps.bold);
        }
        out_cap(tparm(console_state.term.caps.setab, pc_to_ansi_colour(bg)));
    } else {
        // Monochrome: a coloured background shows as reverse video, bright as bold.
        if (bg != 0) out_cap(console_state.term.caps.rev);
        if (fg & 8) out_cap(console_state.term.caps.bold);
    }
    if (attr & 0x80) out_cap(console_state.term.caps.blink);
}

void out_glyph(uint8_t ch) {
    if (!console_state.term.utf8) {
        out_putc(cp437_to_ascii(ch));
        return;
    }
    uint32_t u = cp437_to_unicode(ch);
    char b[4];
    size_t n;
    if (u < 0x80) {
        b[0] = static_cast<char>(u);
        n = 1;
    } else if (u < 0x800) {
        b[0] = static_cast<char>(0xC0 | (u >> 6));
        b[1] = static_cast<char>(0x80 | (u & 0x3F));
        n = 2;
    } else {
        b[0] = static_cast<char>(0xE0 | (u >> 12));
        b[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        b[2] = static_cast<char>(0x80 | (u & 0x3F));
        n = 3;
    }
    out_bytes(b, n);
}

// The bottom-right cell scrolls a terminal that wraps at once and cannot switch wrapping
// off; such a terminal does without that one cell.
bool cell_unsafe(int x, int y) {
    return x == SCREEN_COLS - 1 && y == SCREEN_ROWS - 1 && console_state.term.caps.auto_margin &&
           !console_state.term.caps.late_wrap && !console_state.term.caps.rmam;
}

void out_cursor() {
    int x, y;
    con_cursor_abs(&x, &y);
    out_goto(x - 1, y - 1);
    int shape = con_model.shape;
    if (shape == console_state.term.sent_shape) return;
    console_state.term.sent_shape = shape;
    if (shape == CURSOR_HIDDEN) {
        out_cap(console_state.term.caps.civis);
        return;
    }
    out_cap(console_state.term.caps.cnorm);
    if (console_state.term.caps.cursor_style) {
        out_str(shape == CURSOR_BLOCK ? "\033[2 q" : "\033[4 q");
        console_state.term.sent_style = true;
    }
}

bool showing() { return console_state.term.term_open && !console_state.term.suspended && !console_state.term.too_small && !console_state.term.lost; }

// Where the blanks that end row `y` begin: the first column from which every cell is a
// blank in the attribute of the last one (SCREEN_COLS when the row ends otherwise).
int blank_tail(int y) {
    const Cell* row = con_model.cells[y];
    uint8_t attr = row[SCREEN_COLS - 1].attr;
    int x = SCREEN_COLS;
    while (x > 0 && (row[x - 1].ch == ' ' || row[x - 1].ch == 0) && row[x - 1].attr == attr) --x;
    return x;
}

// Erase-to-end-of-line stands for the changed blanks at the end of a row when the terminal
// fills with the background colour, and when it saves bytes.
constexpr int ERASE_MIN = 4;
bool erase_tail(int y, int from) {
    if (!console_state.term.caps.bce || !console_state.term.caps.el || console_state.term.caps.colours < 8 || !console_state.term.caps.setab) return false;
    int changed = 0;
    for (int x = from; x < SCREEN_COLS; ++x) changed += console_state.term.dirty[y][x];
    return changed >= ERASE_MIN;
}

// Sends the changed cells row by row; a run of neighbouring cells needs one cursor move, and
// the blanks that end a row are one erase where the terminal allows.
void send_dirty() {
    for (int y = 0; y < SCREEN_ROWS; ++y) {
        int tail = blank_tail(y);
        bool erase = tail < SCREEN_COLS && erase_tail(y, tail);
        int end = erase ? tail : SCREEN_COLS;
        int next_x = -1;  // where the terminal's cursor stands after the last glyph
        for (int x = 0; x < end; ++x) {
            if (!console_state.term.dirty[y][x]) continue;
            console_state.term.dirty[y][x] = false;
            if (cell_unsafe(x, y)) continue;
            if (x != next_x) out_goto(x, y);
            const Cell& c = con_model.cells[y][x];
            out_attr(c.attr);
            out_glyph(c.ch);
            next_x = x + 1 < SCREEN_COLS ? x + 1 : -1;
        }
        if (!erase) continue;
        for (int x = tail; x < SCREEN_COLS; ++x) console_state.term.dirty[y][x] = false;
        if (tail != next_x) out_goto(tail, y);
        out_attr(con_model.cells[y][tail].attr);
        out_cap(console_state.term.caps.el);
    }
    console_state.term.any_dirty = false;
}

// BIOS output: every run of neighbouring changed cells of one attribute goes with its
// position and its full attributes, whatever the terminal was last told; nothing erased.
void send_dirty_bios() {
    for (int y = 0; y < SCREEN_ROWS; ++y) {
        int run_end = -1;   // the column after the run being sent
        int run_attr = -1;
        for (int x = 0; x < SCREEN_COLS; ++x) {
            if (!console_state.term.dirty[y][x]) continue;
            console_state.term.dirty[y][x] = false;
            if (cell_unsafe(x, y)) continue;
            const Cell& c = con_model.cells[y][x];
            if (x != run_end || c.attr != run_attr) {
                out_goto(x, y);
                console_state.term.sent_attr = -1;
                out_attr(c.attr);
                run_attr = c.attr;
            }
            out_glyph(c.ch);
            run_end = x + 1;
        }
    }
    console_state.term.sent_attr = -1;
    console_state.term.any_dirty = false;
}

void mark_all_dirty() {
    for (auto& row : console_state.term.dirty)
        for (bool& d : row) d = true;
    console_state.term.any_dirty = true;
    console_state.term.cursor_dirty = true;
}

void catch_signal(int sig, void (*handler)(int), struct sigaction* saved) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, saved);
}

void on_winch(int) { g_winch = 1; }
void on_cont(int) { g_continued = 1; }

// While the emulator's screen has the terminal the job stops at once: the screen sees it
// stopped and steps aside, and takes the terminal again when the job is continued (the
// program itself waits for the emulator's answer all along). Otherwise the stop is taken at
// the next key wait, or dropped while a shell has the terminal.
void on_tstp(int) {
    if (!g_lent) {
        g_stop_asked = 1;
        return;
    }
    int saved_errno = errno;
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGTSTP, &dfl, nullptr);
    kill(0, SIGTSTP);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);   // the stop happens here
    catch_signal(SIGTSTP, on_tstp, nullptr);
    errno = saved_errno;
}

void terminal_size(int* cols, int* rows) {
    struct winsize ws;
    *cols = 0;
    *rows = 0;
    if (ioctl(console_state.term.out_fd, TIOCGWINSZ, &ws) == 0) {
        *cols = ws.ws_col;
        *rows = ws.ws_row;
    }
    if (*cols <= 0) *cols = tigetnum("cols");
    if (*rows <= 0) *rows = tigetnum("lines");
}

// Bracketed paste: while the screen is ours, a pasted text comes framed, so that the keyboard
// can take it as text rather than as keys typed ahead.
constexpr const char* PASTE_ON = "\033[?2004h";
constexpr const char* PASTE_OFF = "\033[?2004l";

void enter_screen() {
    struct termios raw = console_state.term.saved_termios;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(console_state.term.in_fd, TCSADRAIN, &raw);
    out_cap(console_state.term.caps.smcup);
    out_cap(console_state.term.caps.rmam);
    out_str(PASTE_ON);
    console_state.term.sent_attr = -1;
    console_state.term.sent_shape = -1;
    out_attr(0x07);
    out_cap(console_state.term.caps.clear);
    out_drain();
    mark_all_dirty();
}

void leave_screen() {
    out_cap(console_state.term.caps.sgr0);
    console_state.term.sent_attr = -1;
    out_cap(console_state.term.caps.cnorm);
    if (console_state.term.sent_style) out_str("\033[0 q");
    console_state.term.sent_style = false;
    console_state.term.sent_shape = -1;
    out_str(PASTE_OFF);
    out_cap(console_state.term.caps.smam);
    out_cap(console_state.term.caps.rmcup);
    out_drain();
    tcsetattr(console_state.term.in_fd, TCSADRAIN, &console_state.term.saved_termios);
}

void emergency_add(const char* text) {
    for (const char* p = text; p && *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {   // terminfo padding: not needed, not sent
            while (*p && *p != '>') ++p;
            if (!*p) break;
            continue;
        }
        if (console_state.term.emergency_len < sizeof console_state.term.emergency) console_state.term.emergency[console_state.term.emergency_len++] = *p;
    }
}

void prepare_emergency() {
    console_state.term.emergency_len = 0;
    emergency_add(console_state.term.caps.sgr0);
    emergency_add(console_state.term.caps.cnorm);
    emergency_add("\033[0 q");
    emergency_add(PASTE_OFF);
    emergency_add(console_state.term.caps.smam);
    emergency_add(console_state.term.caps.rmcup);
}

void show_too_small(int cols, int rows) {
    out_attr(0x07);
    out_cap(console_state.term.caps.clear);
    char note[96];
    snprintf(note, sizeof note, "Terminal too small (%d x %d): enlarge it to 80 x 25", cols,
             rows);
    if (cols > 0 && static_cast<size_t>(cols) < strlen(note)) note[cols] = '\0';
    out_goto(0, 0);
    out_str(note);
    out_drain();
}

bool terminal_names_cursor_style(const char* term) {
    if (cap_str("Ss")) return true;
    static const char* const STYLED[] = {"xterm", "tmux", "screen", "rxvt", "vte", "foot",
                                         "alacritty", "kitty", "st-", "wezterm", "gnome",
                                         "konsole"};
    for (const char* prefix : STYLED)
        if (strncmp(term, prefix, strlen(prefix)) == 0) return true;
    return false;
}

bool locale_is_utf8() {
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) return false;
    const char* codeset = nl_langinfo_l(CODESET, loc);
    bool utf8 = codeset && (strcmp(codeset, "UTF-8") == 0 || strcmp(codeset, "utf8") == 0);
    freelocale(loc);
    return utf8;
}

void release_fds() {
    if (console_state.term.own_fd && console_state.term.in_fd >= 0) close(console_state.term.in_fd);
    console_state.term.in_fd = console_state.term.out_fd = -1;
    console_state.term.own_fd = false;
}

bool fail(char* error, size_t error_size, const char* text) {
    if (error && error_size) snprintf(error, error_size, "%s", text);
    if (cur_term) del_curterm(cur_term);
    release_fds();
    return false;
}

}  // namespace

int console_term_pick_fd(int flags, bool* opened) {
    *opened = false;
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) return STDOUT_FILENO;
    int fd = open("/dev/tty", flags | O_NOCTTY | O_CLOEXEC);
    *opened = fd >= 0;
    return fd;
}

bool console_term_open(char* error, size_t error_size) {
    if (console_state.term.term_open) console_term_close();
    int fd = console_term_pick_fd(O_RDWR, &console_state.term.own_fd);
    if (fd < 0)
        return fail(error, error_size,
                    "no terminal: standard input and output are not a terminal and "
                    "/dev/tty cannot be opened");
    console_state.term.in_fd = console_state.term.own_fd ? fd : STDIN_FILENO;
    console_state.term.out_fd = fd;
    const char* term = getenv("TERM");
    if (!term || !*term) return fail(error, error_size, "TERM is not set: unknown terminal type");
    int err = 0;
    if (setupterm(term, console_state.term.out_fd, &err) != 0) {  // 0 is curses' OK
        char text[160];
        snprintf(text, sizeof text, "unknown terminal type \"%s\"", term);
        return fail(error, error_size, text);
    }
    console_state.term.caps = TermCaps{};
    console_state.term.caps.smcup = cap_str("smcup");
    console_state.term.caps.rmcup = cap_str("rmcup");
    console_state.term.caps.cup = cap_str("cup");
    console_state.term.caps.sgr0 = cap_str("sgr0");
    console_state.term.caps.bold = cap_str("bold");
    console_state.term.caps.blink = cap_str("blink");
    console_state.term.caps.rev = cap_str("rev");
    console_state.term.caps.setaf = cap_str("setaf");
    console_state.term.caps.setab = cap_str("setab");
    console_state.term.caps.civis = cap_str("civis");
    console_state.term.caps.cnorm = cap_str("cnorm");
    console_state.term.caps.clear = cap_str("clear");
    console_state.term.caps.smam = cap_str("smam");
    console_state.term.caps.rmam = cap_str("rmam");
    console_state.term.caps.el = cap_str("el");
    console_state.term.caps.colours = tigetnum("colors");
    console_state.term.caps.auto_margin = tigetflag("am") > 0;
    console_state.term.caps.late_wrap = tigetflag("xenl") > 0;
    console_state.term.caps.bce = tigetflag("bce") > 0;
    console_state.term.caps.cursor_style = terminal_names_cursor_style(term);
    if (!console_state.term.caps.cup || !console_state.term.caps.clear) {
        char text[160];
        snprintf(text, sizeof text, "the terminal \"%s\" cannot address its cursor", term);
        return fail(error, error_size, text);
    }
    int cols, rows;
    terminal_size(&cols, &rows);
    if (cols < SCREEN_COLS || rows < SCREEN_ROWS) {
        char text[160];
        snprintf(text, sizeof text,
                 "the terminal is %d x %d; it must be at least 80 columns by 25 rows", cols,
                 rows);
        return fail(error, error_size, text);
    }
    if (tcgetattr(console_state.term.in_fd, &console_state.term.saved_termios) != 0)
        return fail(error, error_size, "cannot read the terminal's modes");
    console_state.term.utf8 = locale_is_utf8();
    key_decode_set_utf8(console_state.term.utf8);
    console_state.term.lost = false;
    console_state.term.suspended = false;
    console_state.term.too_small = false;
    g_winch = 0;
    console_state.term.bytes = 0;
    console_state.term.out_len = 0;
    g_stop_asked = 0;
    g_continued = 0;
    catch_signal(SIGWINCH, on_winch, &console_state.term.saved_winch);
    catch_signal(SIGTSTP, on_tstp, &console_state.term.saved_tstp);
    catch_signal(SIGCONT, on_cont, &console_state.term.saved_cont);
    console_state.term.term_open = true;
    prepare_emergency();
    enter_screen();
    console_term_flush();
    return true;
}

void console_term_emergency_restore() {
    if (!console_state.term.term_open || console_state.term.suspended) return;
    size_t done = 0;
    while (done < console_state.term.emergency_len) {
        ssize_t n = write(console_state.term.out_fd, console_state.term.emergency + done, console_state.term.emergency_len - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    tcsetattr(console_state.term.in_fd, TCSANOW, &console_state.term.saved_termios);
}

void console_term_close() {
    if (!console_state.term.term_open) return;
    if (!console_state.term.suspended) leave_screen();
    console_state.term.term_open = false;
    console_state.term.suspended = false;
    g_lent = 0;
    sigaction(SIGWINCH, &console_state.term.saved_winch, nullptr);
    sigaction(SIGTSTP, &console_state.term.saved_tstp, nullptr);
    sigaction(SIGCONT, &console_state.term.saved_cont, nullptr);
    if (cur_term) del_curterm(cur_term);
    release_fds();
}

void console_term_suspend() {
    if (!console_state.term.term_open || console_state.term.suspended) return;
    console_term_flush();
    leave_screen();
    console_state.term.suspended = true;
}

void console_term_lend() {
    if (!console_state.term.term_open || console_state.term.suspended) return;
    console_term_suspend();
    g_lent = 1;
}

void console_term_resume() {
    g_lent = 0;
    if (!console_state.term.term_open || !console_state.term.suspended) return;
    console_state.term.suspended = false;
    g_stop_asked = 0;   // a stop meant for whoever had the terminal meanwhile
    g_continued = 0;
    // The user may have resized the terminal meanwhile. The modes are the program's own saved
    // ones, never what whoever had the terminal left behind (a dead emulator leaves it raw).
    g_winch = 1;
    enter_screen();
    console_term_flush();
}

// Job control. A stop gives the terminal back (normal screen, the start modes) and stops the
// whole job, as the shell's Ctrl-Z would; on the way back the terminal is raw again, on the
// alternate screen, repainted from the cell model. A stop that could not be prepared for
// (SIGSTOP) leaves the modes to the shell, so every SIGCONT takes the terminal again.
void console_term_stop_job() {
    if (!console_state.term.term_open) return;
    bool was_suspended = console_state.term.suspended;
    console_term_suspend();
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGTSTP, &dfl, nullptr);
    kill(0, SIGTSTP);   // returns once continued (at once in an orphaned job)
    catch_signal(SIGTSTP, on_tstp, nullptr);
    g_stop_asked = 0;
    g_continued = 0;
    if (!was_suspended) console_term_resume();
}

void console_term_job_control() {
    if (!console_state.term.term_open) return;
    if (g_stop_asked) {
        g_stop_asked = 0;
        // While someone else has the terminal (a shell, the emulator's screen) the stop
        // is theirs to handle.
        if (!console_state.term.suspended) console_term_stop_job();
    }
    if (g_continued) {
        g_continued = 0;
        if (!console_state.term.suspended && !console_state.term.lost) {
            g_winch = 1;
            enter_screen();
            console_term_flush();
        }
    }
}

void console_term_poll_resize() {
    if (!console_state.term.term_open || console_state.term.suspended || !g_winch) return;
    g_winch = 0;
    int cols, rows;
    terminal_size(&cols, &rows);
    if (cols < SCREEN_COLS || rows < SCREEN_ROWS) {
        console_state.term.too_small = true;
        console_state.term.sent_attr = -1;
        show_too_small(cols, rows);
        return;
    }
    console_state.term.too_small = false;
    console_term_redraw();
}

void console_term_flush() {
    console_term_poll_resize();
    console_state.term.frame_held = false;
    console_state.term.shown_at = now_ns();
    if (!showing()) return;
    if (console_state.term.any_dirty) (console_state.term.bios ? send_dirty_bios : send_dirty)();
    if (console_state.term.cursor_dirty || console_state.term.out_len > 0 || console_state.term.sent_shape != con_model.shape) out_cursor();
    console_state.term.cursor_dirty = false;
    out_drain();
}

void console_term_flush_frame() {
    if (!console_state.term.term_open) return;
    bool changed = console_state.term.any_dirty || console_state.term.cursor_dirty || g_winch || console_state.term.sent_shape != con_model.shape;
    if (!changed) return;
    if (now_ns() - console_state.term.shown_at >= FRAME_NS)
        console_term_flush();
    else
        console_state.term.frame_held = true;
}

void console_term_flush_held() {
    if (console_state.term.frame_held) console_term_flush();
}

void console_term_redraw() {
    if (!console_state.term.term_open || console_state.term.suspended) return;
    console_state.term.sent_attr = -1;
    console_state.term.sent_shape = -1;
    out_attr(0x07);
    out_cap(console_state.term.caps.clear);
    mark_all_dirty();
    console_term_flush();
}

int console_term_start_isig() {
    if (!console_state.term.term_open) return -1;
    return (console_state.term.saved_termios.c_lflag & ISIG) ? 1 : 0;
}

void console_term_set_bios(int on) { console_state.term.bios = on != 0; }

uint64_t console_term_bytes() { return console_state.term.bytes; }

void console_term_touch(int x, int y) {
    if (!console_state.term.term_open) return;
    console_state.term.dirty[y][x] = true;
    console_state.term.any_dirty = true;
}

void console_term_cursor_moved() {
    if (console_state.term.term_open) console_state.term.cursor_dirty = true;
}

void console_term_shape_changed() {
    if (console_state.term.term_open) console_state.term.cursor_dirty = true;
}

int console_term_out_fd() { return console_state.term.term_open ? console_state.term.out_fd : -1; }
int console_term_in_fd() { return console_state.term.term_open ? console_state.term.in_fd : -1; }

void console_term_write_raw(const char* bytes, size_t len) {
    if (!console_state.term.term_open || console_state.term.suspended || console_state.term.lost) return;
    out_bytes(bytes, len);
    out_drain();
}
