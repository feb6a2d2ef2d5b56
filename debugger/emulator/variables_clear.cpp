// Ctrl-F2 and option i: empty every emulator variable after asking the user.
#include "debugger/emulator/emulator.h"
#include "debugger/screen/screen.h"

void clear_all_variables() {
    open_message_box("Clear All TVL Variables! ESC To Cancel, RET To Proceed", 1);
    KeyCode key = 0;
    read_key(&key);
    close_message_box();
    if (key == KEY_ESC) return;
    ensure_command_mode();
    // The first number the emulator refuses is the first beyond its variables.
    for (int32_t n = 0; n <= INT16_MAX; ++n)
        if (api_set_variable("", static_cast<int16_t>(n), 0) != 0) break;
}
