// The debugger's shared state: the globals that several files of the engine, the emulator
// link and the screen use are defined here. State that one file uses is private to that
// file (exit.cpp, setup.cpp, execute.cpp, variable_keys.cpp, keyloop.cpp, page.cpp, boxes.cpp,
// search.cpp, startup.cpp, dispatch.cpp, script.cpp, check.cpp), which resets it through a
// function of its own; engine_reset_state() calls them all (docs/architecture.md lists every
// owner).
#include <cstdlib>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/engine/front_end.h"
#include "debugger/screen/screen.h"

// --- start-up and options ---------------------------------------------------------------
int16_t opt_monochrome = 0, opt_scratch = 0, opt_bios_video = 0, opt_init_vars = 0,
        opt_quiet = 0, opt_trace = 0;
uint16_t stack_size = 20000;
char start_directory[4096];
int start_drive = 2;
char program_directory[4096];
FILE* trace_file = nullptr;
char command_tail[4096];
int saved_argc = 0;
char** saved_argv = nullptr;
int script_argument = 1;

// --- windows and dispatch ---------------------------------------------------------------
ScriptWindow* windows = nullptr;
int16_t max_levels = 0;
int16_t nesting_level = -1;
uint8_t cursor_shape_start = 6, cursor_shape_end = 7;
int16_t* text_color_table = nullptr;
int16_t* back_color_table = nullptr;
char line_buffer[LINE_BUFFER_SIZE];
int16_t continue_count = 0;

// --- the emulator link ------------------------------------------------------------------
int16_t command_mode_on = 0;
uint8_t version_block[API_VERSION_BLOCK];
char saved_hot_key[20];

// --- the screen -------------------------------------------------------------------------
Breakpoint BreakpointTable[BREAKPOINT_SLOTS];
MessageBoxState message_box;

void engine_reset_state() {
    opt_monochrome = opt_scratch = opt_bios_video = opt_init_vars = opt_quiet = opt_trace = 0;
    stack_size = 20000;
    start_directory[0] = '\0';
    start_drive = 2;
    program_directory[0] = '\0';
    if (trace_file) fclose(trace_file);
    trace_file = nullptr;
    command_tail[0] = '\0';
    saved_argc = 0;
    saved_argv = nullptr;
    script_argument = 1;

    // The tables are freed; windows still open are given up with them.
    free(windows);
    free(text_color_table);
    free(back_color_table);
    windows = nullptr;
    text_color_table = back_color_table = nullptr;
    max_levels = 0;
    nesting_level = -1;
    cursor_shape_start = 6;
    cursor_shape_end = 7;
    reset_load_warnings();
    memset(line_buffer, 0, sizeof line_buffer);
    continue_count = 0;

    command_mode_on = 0;
    memset(version_block, 0, sizeof version_block);
    saved_hot_key[0] = '\0';
    exit_reset_state();
    page_reset_state();       // the page view's cached lines belong to the windows gone
    forget_lost_emulator();
    front_end = &FRONT_END_TERMINAL;   // the terminal's row until a form chooses another
    break_checking_reset_state();

    for (int s = 0; s < BREAKPOINT_SLOTS; ++s) clear_breakpoint_slot(s);
    free(message_box.saved_cells);
    memset(&message_box, 0, sizeof message_box);
    keyloop_reset_state();
    execute_reset_state();
    variable_keys_reset_state();
    search_reset_state();
    startup_reset_state();
    dispatch_reset_state();
    script_reset_state();
    check_reset_state();
}
