// child: a child's signals as a fresh process has them, and a child that ends with its
// parent (child.h).
#include "platform/child.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

const int DEFAULTS[] = {SIGINT,  SIGQUIT, SIGTERM, SIGHUP,  SIGPIPE, SIGTSTP,  SIGTTIN,
                        SIGTTOU, SIGCHLD, SIGWINCH, SIGXFSZ, SIGALRM, SIGUSR1, SIGUSR2};

}  // namespace

void child_signal_defaults() {
    for (int sig : DEFAULTS) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

void child_default_signals(sigset_t* set) {
    sigemptyset(set);
    for (int sig : DEFAULTS) sigaddset(set, sig);
}

void child_end_with_parent() {
    const char* text = getenv(CHILD_END_WITH_PARENT);
    if (!text) return;
    char* end = nullptr;
    long parent = strtol(text, &end, 10);
    bool named = end != text && *end == '\0' && parent > 1;
    unsetenv(CHILD_END_WITH_PARENT);
    if (!named) return;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have ended before the request was made: then no signal would come.
    pid_t actual = getppid();
    if (actual == static_cast<pid_t>(parent)) return;
    fprintf(stderr, "%s: %s names process %ld, which is not this process's parent (%ld): it has ended; ending\n",
            program_invocation_short_name, CHILD_END_WITH_PARENT, parent, static_cast<long>(actual));
    _exit(125);
}
