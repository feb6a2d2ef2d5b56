// qsubmit_run: the emulator check and the two ways of handing the command over.
#include <cstdint>
#include <cstdio>

#include "api/api.h"
#include "qsubmit/qsubmit.h"

bool qsubmit_check_emulator() {
    if (api_present() != 0) {
        if (int21_emulator_busy()) printf("%s\n", INT21_BUSY_TEXT);
        else fputs("     <<<<No Talvane Present in Background>>>>\n", stdout);
        return false;
    }
    uint8_t version[API_VERSION_BLOCK] = {};
    if (api_get_version(version) != 0) {
        fputs("<<<<Please restart Talvane with /W switch for API support>>>>\n", stdout);
        return false;
    }
    return true;
}

// The exit status for an error code. Only its low 8 bits survive the exit, so a nonzero
// code whose low byte is 0 (256, busy) would read as success: such codes give 255.
static int status_for(int16_t code) {
    int status = static_cast<uint16_t>(code) & 0xFF;
    return (code != 0 && status == 0) ? QSUBMIT_SERIOUS : status;
}

// A -1 (a request not served, an emulator gone since the check among them) is an
// operation's nonzero result like any other: it gets that operation's message.
int qsubmit_immediate(const QsubmitRequest& request) {
    if (api_enter_command_mode() != 0) {
        fputs("Talvane busy or not in terminal mode.\n", stdout);
        return QSUBMIT_SERIOUS;
    }
    // Command mode is left whatever the line's result: both requests go out together.
    int16_t code = api_execute_and_leave(request.command, nullptr);
    if (code != 0) printf("Error (%d) performing command.", code);
    return status_for(code);
}

int qsubmit_queued(const QsubmitRequest& request) {
    int16_t pending = api_queue_pending();
    if (api_queue_command(request.command) != 0) {
        // Not served, free space reads as FFFFh: more than any command needs.
        uint16_t free_space = static_cast<uint16_t>(api_queue_free_space());
        if (free_space <= request.length + 1)
            fputs("Queue Full\n", stdout);
        else
            fputs("Error queuing command.\n", stdout);
        return QSUBMIT_SERIOUS;
    }
    if (pending != 0) {
        fputs("Command placed at end of queue.\n", stdout);
        return 1;
    }
    return 0;
}
