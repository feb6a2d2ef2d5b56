// The Ctrl-Break checking state (on this platform the terminal's interrupt keys): saved and
// switched off once the main window is open, given back by the common exit.
#include "debugger/emulator/emulator.h"
#include "platform/dos.h"

static int break_state = 0;
static bool break_state_saved = false;

void set_break_checking(int16_t mode) {
    if (mode == 1) {
        break_state = dos_get_break_checking();
        break_state_saved = true;
        dos_set_break_checking(0);
    } else if (break_state_saved) {
        dos_set_break_checking(break_state);
    }
}
