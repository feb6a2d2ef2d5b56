// The common exit of TVLDEBUG: every end of the program, normal or not, comes through here.
// It may be called at any moment -- before anything was set up, with the console closed, or
// again from inside itself (a failing screen restore, a signal) -- and always ends the
// program with the emulator's settings, the terminal, the directory and the break state
// given back.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"
#include "platform/dos.h"

static int exit_depth = 0;
static bool emulator_restored = false;

static void release_tables() {
    free(windows);
    free(text_color_table);
    free(back_color_table);
    windows = nullptr;
    text_color_table = nullptr;
    back_color_table = nullptr;
}

[[noreturn]] void exit_debugger(const char* message) {
    char text[1024];
    snprintf(text, sizeof text, "%s", message ? message : "");
    ++exit_depth;

    if (exit_depth == 1) {
        if (console_is_open() && message_box.saved_cells) close_message_box();
        emulator_restored = true;
        restore_emulator();
        if (windows) {
            while (nesting_level >= 0) close_window();
        }
    } else {
        // Called again while exiting: what is left undone is given up, the rest still runs.
        if (!emulator_restored) {
            emulator_restored = true;
            restore_emulator();
        }
        nesting_level = -1;
    }
    if (exit_depth <= 2) {
        console_close();
        release_tables();
        if (text[0] != '\0') {
            fputs(text, stderr);
            fputc('\n', stderr);
            fflush(stderr);
            beep();
        }
        fflush(nullptr);
        fcloseall();
        trace_file = nullptr;
        if (start_directory[0] != '\0') {
            dos_set_drive(start_drive);
            dos_chdir(start_directory);
        }
        set_break_checking(0);
    }
    exit(text[0] != '\0' ? 1 : 0);
}
