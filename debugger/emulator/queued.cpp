// The file-transfer commands and ACCEPT: handed to the emulator's background queue, polled,
// and their outcome read back through ERROR-CODE (V1 borrowed and given back at once).
#include <cctype>
#include <cstdlib>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"

ApiOperation queue_hand_over = api_foreground_for_queue;

constexpr int QUEUE_POLLS = 101;

// Decimal value of a text: leading blanks, an optional sign, digits; 0 without digits.
static int16_t decimal_value(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    int sign = 1;
    if (*text == '+' || *text == '-') sign = *text++ == '-' ? -1 : 1;
    long n = 0;
    while (isdigit(static_cast<unsigned char>(*text)) && n < 100000) n = n * 10 + (*text++ - '0');
    return static_cast<int16_t>(sign * n);
}

// The queue empties when every queued line has run; -1 means the emulator is gone, which
// also ends the wait.
static bool queue_busy() {
    int16_t r = api_queue_pending();
    return r != 0 && r != -1;
}

int16_t run_queued_command() {
    if (command_mode_on == 1) {
        command_mode_on = 0;
        api_leave_command_mode();
    }
    api_queue_command(line_buffer);
    bool busy = true;
    for (int i = 0; i < QUEUE_POLLS && busy; ++i) busy = queue_busy();
    if (busy) {
        api_queue_command("BACKGROUND");
        queue_hand_over();
        while (queue_busy()) check_pending_signal();
        return 0;
    }
    command_mode_on = 1;
    api_enter_command_mode();
    SavedVariable* kept = static_cast<SavedVariable*>(malloc(sizeof(SavedVariable)));
    if (!kept) exit_debugger("Unable To Allocate Memory For A Variable Value!");
    save_variable(1, kept);
    api_execute("LET V1 = ERROR-CODE");
    char value[PATH_MAX_DOS + 1];
    read_variable_text(1, value, sizeof value, nullptr);
    restore_variable(1, kept);
    free(kept);
    return decimal_value(value);
}

int16_t run_accept() {
    queue_hand_over = api_foreground;
    int16_t r = run_queued_command();
    queue_hand_over = api_foreground_for_queue;
    return r;
}
