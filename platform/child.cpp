// child: a child's signals as a fresh process has them (child.h).
#include "platform/child.h"

#include <signal.h>

void child_signal_defaults() {
    static const int defaults[] = {SIGINT,  SIGQUIT, SIGTERM, SIGHUP,  SIGPIPE, SIGTSTP,
                                   SIGTTIN, SIGTTOU, SIGCHLD, SIGWINCH, SIGXFSZ, SIGALRM,
                                   SIGUSR1, SIGUSR2};
    for (int sig : defaults) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}
