// The session's end: the common exit, the emulator's settings given back, and the hard reset.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"
#include "platform/dos.h"

// The common exit of TVLDEBUG: every end of the program, normal or not, comes through here.
// It may be called at any moment -- before anything was set up, with the console closed, or
// again from inside itself (a failing screen restore, a signal) -- and always ends the
// program with the emulator's settings, the terminal, the directory and the break state
// given back.

static void release_tables() {
    free(windows);
    free(text_color_table);
    free(back_color_table);
    windows = nullptr;
    text_color_table = nullptr;
    back_color_table = nullptr;
}

[[noreturn]] void end_program(int status) { throw ProgramEnd{status}; }

[[noreturn]] void exit_debugger(const char* message) {
    char text[1024];
    snprintf(text, sizeof text, "%s", message ? message : "");
    ++dbg.emulator.ending.exit_depth;
    int status = text[0] != '\0' ? 1 : 0;
    // The message's bell rings on the terminal the session draws on (none for a run without
    // a screen), after the terminal has its modes back and the message is on its screen.
    bool bell = (console_is_open() ? console_backend() : session_console()) == CONSOLE_TERMINAL;

    if (dbg.emulator.ending.exit_depth == 1) {
        if (console_is_open() && message_box.saved_cells) close_message_box();
        dbg.emulator.ending.emulator_restored = true;
        restore_emulator();
        if (windows) {
            while (nesting_level >= 0) close_window();
        }
    } else {
        // Called again while exiting: what is left undone is given up, the rest still runs.
        if (!dbg.emulator.ending.emulator_restored) {
            dbg.emulator.ending.emulator_restored = true;
            restore_emulator();
        }
        nesting_level = -1;
    }
    if (dbg.emulator.ending.exit_depth <= 2) {
        console_close();
        release_tables();
        if (text[0] != '\0') {
            fputs(text, stderr);
            fputc('\n', stderr);
            fflush(stderr);
            if (bell) beep_terminal();
        }
        // The front end has its say once (an editor gets its events), on the first way out.
        if (!dbg.emulator.ending.front_end_told) {
            dbg.emulator.ending.front_end_told = true;
            status = front_end->session_end(text);
        }
        // Everything written reaches its file now; the program's own streams stay open
        // for whoever drives the engine and are closed by the process's end.
        if (trace_file) fclose(trace_file);
        trace_file = nullptr;
        fflush(nullptr);
        if (start_directory[0] != '\0') {
            dos_set_drive(start_drive);
            dos_chdir(start_directory);
        }
        set_break_checking(0);
    }
    end_program(status);
}

// Gives the emulator its settings back: the saved hot key, exits enabled, command mode left
// and the API use ended. Safe whether or not start-up got as far as saving the hot key.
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

// Alt-R: the emulator performs its hard reset and the API link is started again.
void hard_reset() {
    api_terminate();
    api_hard_reset();
    if (api_initialize() != 0) exit_debugger("API Initialization Failed!");
    command_mode_on = 1;
    api_enter_command_mode();
}
