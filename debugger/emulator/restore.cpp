// Gives the emulator its settings back: the saved hot key, exits enabled, command mode left
// and the API use ended. Safe whether or not start-up got as far as saving the hot key.
#include <cstdio>

#include "debugger/emulator/emulator.h"

void restore_emulator() {
    if (saved_hot_key[0] != '\0') {
        ensure_command_mode();
        char line[40];
        snprintf(line, sizeof line, "SET HOT-KEY %s", saved_hot_key);
        api_execute(line);
    }
    ensure_command_mode();
    api_execute("SET EXITS-DISABLED NO");
    api_leave_command_mode();
    command_mode_on = 0;
    api_terminate();
}
