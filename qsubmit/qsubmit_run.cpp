// qsubmit_run: the emulator check and the two ways of handing the command over.
#include <cstdint>
#include <cstdio>

#include "api/api.h"
#include "qsubmit/qsubmit.h"

static const char NO_EMULATOR[] = "     <<<<No Talvane Present in Background>>>>\n";

bool qsubmit_check_emulator() {
    if (api_present() != 0) {
        if (int21_emulator_busy()) printf("%s\n", INT21_BUSY_TEXT);
        else fputs(NO_EMULATOR, stdout);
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

// An emulator that went away after `unanswered` (killed during the command, say) is reported
// as one that is not there, with the same status; true when it did.
static bool emulator_went_away(uint32_t unanswered) {
    if (api_unanswered_count() == unanswered) return false;
    fputs(NO_EMULATOR, stdout);
    return true;
}

int qsubmit_immediate(const QsubmitRequest& request) {
    uint32_t unanswered = api_unanswered_count();
    if (api_enter_command_mode() != 0) {
        if (emulator_went_away(unanswered)) return QSUBMIT_SERIOUS;
        fputs("Talvane busy or not in terminal mode.\n", stdout);
        return QSUBMIT_SERIOUS;
    }
    // Command mode is left whatever the line's result: both requests go out together.
    int16_t code = api_execute_and_leave(request.command, nullptr);
    if (emulator_went_away(unanswered)) return QSUBMIT_SERIOUS;
    if (code != 0) printf("Error (%d) performing command.", code);
    return status_for(code);
}

int qsubmit_queued(const QsubmitRequest& request) {
    uint32_t unanswered = api_unanswered_count();
    int16_t pending = api_queue_pending();
    if (api_queue_command(request.command) != 0) {
        if (emulator_went_away(unanswered)) return QSUBMIT_SERIOUS;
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
