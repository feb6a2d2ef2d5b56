// The emulator link: start-up (presence, version, command mode, tables, hot key, exits), the
// Ctrl-Break state, and the user's visits to the emulator's own terminal.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"
#include "platform/console.h"
#include "platform/dos.h"

// Start-up of the emulator link: presence and version, command mode, the window records and
// colour tables, the hot key saved and switched off, the exits disabled.

void ensure_command_mode() {
    if (command_mode_on == 0) {
        command_mode_on = 1;
        api_enter_command_mode();
    }
}

// Bytes 4 to 6 of the version block: the version times 100, ending early at a zero byte.
static int version_number() {
    char digits[4] = {};
    memcpy(digits, version_block + 4, 3);
    int n = 0;
    for (int i = 0; i < 3 && isdigit(static_cast<unsigned char>(digits[i])); ++i)
        n = n * 10 + (digits[i] - '0');
    return n;
}

static void reserve_tables() {
    windows = static_cast<ScriptWindow*>(calloc(static_cast<size_t>(max_levels), sizeof(ScriptWindow)));
    text_color_table = static_cast<int16_t*>(calloc(static_cast<size_t>(max_levels), sizeof(int16_t)));
    back_color_table = static_cast<int16_t*>(calloc(static_cast<size_t>(max_levels), sizeof(int16_t)));
    if (!windows || !text_color_table || !back_color_table)
        exit_debugger("Unable To Allocate Memory For The Window Tables!");
    for (int i = 0; i < max_levels; ++i) {
        text_color_table[i] = 15;
        back_color_table[i] = static_cast<int16_t>(i % 6 + 1);
    }
}

// Reads the emulator's hot key through V9, which gets its value back at once. A hot key
// that does not fit saved_hot_key is refused before any setting was changed.
static void save_hot_key() {
    SavedVariable* kept = static_cast<SavedVariable*>(malloc(sizeof(SavedVariable)));
    if (!kept) exit_debugger("Unable To Allocate Memory For The Window Tables!");
    save_variable(9, kept);
    api_execute("LET V9=VALUE(HOT-KEY)");
    char value[SAVED_VALUE_MAX];
    int16_t full = 0;
    read_variable_text(9, value, sizeof value, &full);
    restore_variable(9, kept);
    free(kept);
    size_t length = strlen(value);
    if (full >= static_cast<int16_t>(sizeof saved_hot_key) || length >= sizeof saved_hot_key)
        exit_debugger("Talvane Hot-Key Setting Is Longer Than 19 Characters -- Cannot Be Saved!");
    memcpy(saved_hot_key, value, length + 1);
}

void prepare_emulator() {
    if (api_present() != 0) {
        // An emulator with no room for another connection is there, only busy.
        exit_debugger(int21_emulator_busy() ? INT21_BUSY_TEXT : "Talvane Not Installed Or Not In Background Mode!");
    }
    if (api_get_version(version_block) != 0)
        exit_debugger("Wrong Version Of Talvane Or Talvane Not Loaded With /W Switch!");
    int16_t r = api_enter_command_mode();
    if (r != 0) {
        char text[80];
        api_error_text(r, text, sizeof text);
        exit_debugger(text);
    }
    max_levels = version_number() >= 420 ? 10 : 5;
    reserve_tables();
    command_mode_on = 1;
    save_hot_key();
    if (strcasecmp(saved_hot_key, "NONE") == 0)
        exit_debugger("Talvane Hot-Key Must Be Set To A Value Other Than 'NONE'!");
    api_execute("SET HOT-KEY NONE");
    api_execute("SET EXITS-DISABLED YES");
    if (opt_init_vars) clear_all_variables();
    pass_parameters();
}

// The user's visit to the emulator's own terminal screen (F6, FOREGROUND): the hot key is
// given back for the visit, and command mode is re-established on the way back, showing the
// emulator's busy text and sending the user back while it cannot take commands.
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
    // An emulator that has gone (before the visit or while its screen was up) is no reason
    // to end: the caller reports it and the session goes on.
    uint32_t unanswered = api_unanswered_count();
    ensure_command_mode();
    snprintf(line, sizeof line, "SET HOT-KEY %s", saved_hot_key);
    api_execute(line);
    if (api_unanswered_count() > unanswered) return;
    api_foreground();
    if (api_unanswered_count() > unanswered) return;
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

void set_break_checking(int16_t mode) {
    if (mode == 1) {
        dbg.emulator.break_checking.state = console_break_checking();
        dbg.emulator.break_checking.saved = true;
        console_set_break_checking(0);
    } else if (dbg.emulator.break_checking.saved) {
        console_set_break_checking(dbg.emulator.break_checking.state);
    }
}
