// The user's visit to the emulator's own terminal screen (F6, FOREGROUND): the hot key is
// given back for the visit, and command mode is re-established on the way back, showing the
// emulator's busy text and sending the user back while it cannot take commands.
#include <cstdio>
#include <ctime>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"

// Waits until the seconds of the clock have changed three times, ending the program if a
// termination signal arrives meanwhile.
static void wait_three_seconds() {
    time_t last = time(nullptr);
    int changes = 0;
    while (changes < 3) {
        check_pending_signal();
        struct timespec pause = {0, 20 * 1000 * 1000};
        nanosleep(&pause, nullptr);
        time_t now = time(nullptr);
        if (now != last) {
            ++changes;
            last = now;
        }
    }
}

static void restart_api() {
    api_terminate();
    if (api_initialize() != 0) exit_debugger("API Initialization Failed!");
}

void switch_to_terminal() {
    char line[40];
    ensure_command_mode();
    snprintf(line, sizeof line, "SET HOT-KEY %s", saved_hot_key);
    api_execute(line);
    api_foreground();
    restart_api();
    int16_t r = api_enter_command_mode();
    while (r != 0) {
        char text[80];
        api_error_text(r, text, sizeof text);
        open_message_box(text, 0);
        wait_three_seconds();
        close_message_box();
        api_foreground();
        restart_api();
        api_enter_command_mode();
        r = api_enter_command_mode();
    }
    api_execute("SET HOT-KEY NONE");
}
