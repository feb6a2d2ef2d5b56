// Shift-F6: one command typed by the user, executed in the emulator outside the script.
#include <cstdio>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"

// Prompts for a command, places it in line_buffer, where the runners pick it up, and lets the
// class from execute_line choose the runner. A cancelled or empty prompt leaves line_buffer
// untouched; a nonzero result is shown as its error text.
void run_single_command() {
    char text[LINE_BUFFER_SIZE] = {};
    if (prompt_box(text, text, 1, "Enter The Talvane Command To Be Executed",
                   "Press ENTER To Complete Or ESCAPE To Cancel Command Execution") != 0 ||
        text[0] == '\0')
        return;
    memset(line_buffer, 0, sizeof line_buffer);
    snprintf(line_buffer, sizeof line_buffer, "%s", text);
    int16_t r;
    switch (execute_line(1)) {
    case CLASS_NONE:
    case CLASS_DEBUGGER:
    case CLASS_ELSE:
    case CLASS_ENDIF:
    case CLASS_IF:
    case CLASS_CALL:
    case CLASS_INVOKE:
    case CLASS_CHAIN:
    case CLASS_GOTO:
        error_box_text("Command Cannot Be Processed Via This Function. Sorry!");
        return;
    // A command still queued after the first polls is waited for inside the runner and returns 0,
    // so no error box follows.
    case CLASS_QUEUED: r = run_queued_command(); break;
    case CLASS_ACCEPT: r = run_accept(); break;
    default: r = run_api_command(); break;
    }
    if (r != 0) {
        char message[80];
        api_error_text(r, message, sizeof message);
        error_box(message);
    }
}
