// state: the debugger's global state in one record, its parts grouped by subsystem (the
// options, the windows and their index, the line being executed, the emulator link). A new
// session sets the record to a fresh value (engine_reset_state). The names the handlers
// read (line_buffer, windows, opt_quiet, ...) are references to the record's fields, so
// handlers still take no arguments.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>

#include "api/api.h"

constexpr int LINE_BUFFER_SIZE = 200;
constexpr int PATH_MAX_DOS = 81;   // paths and variable values

struct ScriptWindow;
namespace line_reader {
struct Buffer;
}
struct FrontEnd;
extern const FrontEnd FRONT_END_TERMINAL;
using ApiOperation = int16_t (*)();

// The command line's options and where the program started (startup.cpp, script.cpp).
struct OptionsState {
    int16_t monochrome = 0, scratch = 0, bios_video = 0, init_vars = 0, quiet = 0, trace = 0;
    uint16_t stack_size = 20000;
    char start_directory[4096];   // native paths can exceed DOS's 80 characters
    int start_drive = 2;
    char program_directory[4096];
    FILE* trace_file = nullptr;
    char command_tail[4096];      // the DOS command tail (arguments joined by blanks)
    int saved_argc = 0;
    char** saved_argv = nullptr;
    int script_argument = 1;      // index in argv of the script name
    bool terminal_lent = false;   // the terminal lent to the emulator's screen
    char refusal[PATH_MAX_DOS + 40];   // why a script that was found was refused
};

// The windows, one a nesting level, and their colours (window.cpp).
struct WindowsState {
    ScriptWindow* windows = nullptr;   // max_levels records
    // The index's read buffer (a working buffer of 256 KB), made at the first load (script.cpp).
    line_reader::Buffer* index_buffer = nullptr;
    int16_t max_levels = 0;
    int16_t nesting_level = -1;        // -1 when no window is open
    uint8_t cursor_shape_start = 6, cursor_shape_end = 7;
    int16_t* text_color_table = nullptr;
    int16_t* back_color_table = nullptr;
};

// The line being executed, and how deep re-executed $ lines nest now (an end that unwinds
// from inside leaves it raised).
struct LineState {
    char line_buffer[LINE_BUFFER_SIZE];
    int16_t continue_count = 0;
    int dollar_rounds = 0;
};

// The load-time warnings (dispatch.cpp): the IF and ENDIF lines counted, the lines without a
// time-out, and the pairing of IF blocks (the open blocks' depth, one bit an outer block
// that has had its ELSE, the blocks that did not pair). Opening a window sets them fresh.
struct LoadWarnings {
    int16_t if_count = 0, endif_count = 0, no_timeout_found = 0;
    int32_t if_depth = 0;
    uint64_t else_seen = 0;
    int16_t faulty_blocks = 0;
};

// The common exit's own state: its depth (it may be entered again while it runs), whether
// it has given the emulator its settings back yet and whether the front end has had its say
// about this end.
struct ExitState {
    int exit_depth = 0;
    bool emulator_restored = false;
    bool front_end_told = false;
};

// The Ctrl-Break checking state (on this platform the terminal's interrupt keys, as the
// program found them; the console owns the terminal's modes): saved and switched off once
// the main window is open, given back by the common exit.
struct BreakState {
    int state = 0;   // as the program found it
    bool saved = false;
};

// The emulator link: the settings saved to give back, how a queued command hands the
// terminal over (ACCEPT's own while it runs), the name F2 asked for, the exit's state.
struct EmulatorLinkState {
    int16_t command_mode_on = 0;
    uint8_t version_block[API_VERSION_BLOCK];
    char saved_hot_key[20];
    ApiOperation queue_hand_over = api_foreground_for_queue;
    char variable_name[200];
    ExitState ending;
    BreakState break_checking;
};

// A front end's own record of its session (the batch row's), made by its row when first
// asked for (front_end_session): it goes with the debugger's record, so a fresh record starts
// every row fresh.
struct FrontEndSession {
    const FrontEnd* row = nullptr;   // the row whose record `record` is
    std::shared_ptr<void> record;
};

struct DebuggerState {
    OptionsState options;
    WindowsState view;
    LineState line;
    LoadWarnings load;
    EmulatorLinkState emulator;
    const FrontEnd* front_end = &FRONT_END_TERMINAL;   // the terminal's row until a form chooses another
    FrontEndSession session;
};
extern DebuggerState dbg;

// The session record of `row`, a `Session` made fresh when the record holds none of that row's.
template <class Session>
Session& front_end_session(const FrontEnd& row) {
    if (dbg.session.row != &row || !dbg.session.record) dbg.session = {&row, std::make_shared<Session>()};
    return *static_cast<Session*>(dbg.session.record.get());
}

// The names the engine, the emulator link and the screen use.
inline int16_t& opt_monochrome = dbg.options.monochrome;
inline int16_t& opt_scratch = dbg.options.scratch;
inline int16_t& opt_bios_video = dbg.options.bios_video;
inline int16_t& opt_init_vars = dbg.options.init_vars;
inline int16_t& opt_quiet = dbg.options.quiet;
inline int16_t& opt_trace = dbg.options.trace;
inline uint16_t& stack_size = dbg.options.stack_size;
inline char (&start_directory)[4096] = dbg.options.start_directory;
inline int& start_drive = dbg.options.start_drive;
inline char (&program_directory)[4096] = dbg.options.program_directory;
inline FILE*& trace_file = dbg.options.trace_file;
inline char (&command_tail)[4096] = dbg.options.command_tail;
inline int& saved_argc = dbg.options.saved_argc;
inline char**& saved_argv = dbg.options.saved_argv;
inline int& script_argument = dbg.options.script_argument;

inline ScriptWindow*& windows = dbg.view.windows;
inline int16_t& max_levels = dbg.view.max_levels;
inline int16_t& nesting_level = dbg.view.nesting_level;
inline uint8_t& cursor_shape_start = dbg.view.cursor_shape_start;
inline uint8_t& cursor_shape_end = dbg.view.cursor_shape_end;
inline int16_t*& text_color_table = dbg.view.text_color_table;
inline int16_t*& back_color_table = dbg.view.back_color_table;

inline char (&line_buffer)[LINE_BUFFER_SIZE] = dbg.line.line_buffer;
inline int16_t& continue_count = dbg.line.continue_count;

inline int16_t& if_count = dbg.load.if_count;
inline int16_t& endif_count = dbg.load.endif_count;
inline int16_t& no_timeout_found = dbg.load.no_timeout_found;
inline int32_t& if_depth = dbg.load.if_depth;
inline uint64_t& else_seen = dbg.load.else_seen;
inline int16_t& faulty_blocks = dbg.load.faulty_blocks;

inline int16_t& command_mode_on = dbg.emulator.command_mode_on;
inline uint8_t (&version_block)[API_VERSION_BLOCK] = dbg.emulator.version_block;
inline char (&saved_hot_key)[20] = dbg.emulator.saved_hot_key;
inline ApiOperation& queue_hand_over = dbg.emulator.queue_hand_over;
inline char (&variable_name)[200] = dbg.emulator.variable_name;
