// keys: the characters typed while REMRUN runs go to the host one at a time. A terminal on
// standard input is put in raw mode (no echo, no line editing; Ctrl-C still ends the
// program) only for that time, and given back on every way out, signals included (a closed
// output pipe among them), and while the job is stopped (Ctrl-Z, SIGTSTP): `fg` makes it
// raw again, as does any SIGCONT (after a SIGSTOP the modes are whatever the shell left).
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "remrun/remrun.h"

static termios saved_mode, raw_mode;
static volatile sig_atomic_t mode_saved = 0;
static bool input_ended = false;

static void restore_mode() {
    if (mode_saved) tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    mode_saved = 0;
}

static void on_signal(int) {
    restore_mode();   // tcsetattr is async-signal-safe
    _exit(1);
}

static void on_continue(int) {
    int saved_errno = errno;
    if (mode_saved) tcsetattr(STDIN_FILENO, TCSANOW, &raw_mode);
    errno = saved_errno;
}

static void catch_stop();

// The modes back, then the stop itself; once continued, raw mode again. Everything here is
// async-signal-safe.
static void on_stop(int) {
    int saved_errno = errno;
    if (mode_saved) tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGTSTP, &dfl, nullptr);
    raise(SIGTSTP);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);   // the stop happens here
    catch_stop();
    if (mode_saved) tcsetattr(STDIN_FILENO, TCSANOW, &raw_mode);
    errno = saved_errno;
}

static void catch_stop() {
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTSTP, &sa, nullptr);
}

void remrun_keys_begin() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    // SIGPIPE: the output went to a pipe whose reader has gone (LISTF | head); SIGQUIT:
    // Ctrl-\ on the terminal. Both would otherwise leave the terminal raw.
    static const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT};
    for (int sig : signals) sigaction(sig, &sa, nullptr);
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_mode) != 0) return;
    raw_mode = saved_mode;
    raw_mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
    raw_mode.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IXON));
    raw_mode.c_cc[VMIN] = 1;
    raw_mode.c_cc[VTIME] = 0;
    mode_saved = 1;
    atexit(restore_mode);
    catch_stop();
    sa.sa_handler = on_continue;
    sigaction(SIGCONT, &sa, nullptr);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw_mode);
}

void remrun_keys_end() { restore_mode(); }

bool remrun_key_waiting(char* c) {
    if (input_ended) return false;
    pollfd p = {STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP))) return false;
    ssize_t r = read(STDIN_FILENO, c, 1);
    if (r == 1) return true;
    if (r == 0 || (errno != EINTR && errno != EAGAIN)) input_ended = true;
    return false;
}
