// speaker: the PC speaker's beep as the terminal bell. Writing BEL never waits for a tone.
#include "platform/speaker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console_internal.h"

void speaker_beep() {
    console_state.beeps++;
    if (console_is_open() && console_backend() == CONSOLE_TERMINAL) {
        console_flush();
        console_term_write_raw("\a", 1);
    }
}

void speaker_beep_terminal() {
    console_state.beeps++;
    bool opened = false;
    int fd = console_term_pick_fd(O_WRONLY | O_NONBLOCK, &opened);
    if (fd < 0) return;
    ssize_t n;
    do n = write(fd, "\a", 1);
    while (n < 0 && errno == EINTR);
    if (opened) close(fd);
}

int speaker_beep_count() { return console_state.beeps; }
