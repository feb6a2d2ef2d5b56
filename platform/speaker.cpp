// speaker: the PC speaker's beep as the terminal bell. Writing BEL never waits for a tone.
#include "platform/speaker.h"

#include "platform/console_internal.h"

namespace {
int g_beeps = 0;
}

void speaker_beep() {
    g_beeps++;
    if (console_is_open() && console_backend() == CONSOLE_TERMINAL) {
        console_flush();
        console_term_write_raw("\a", 1);
    }
}

int speaker_beep_count() { return g_beeps; }
