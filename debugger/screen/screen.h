// screen: TVLDEBUG's text-mode user interface -- page view and cursor, breakpoints and
// search, boxes, keyboard and speaker, the key loop and runs, the prompt band, line editor
// and help pages.
#pragma once
#include <cstdint>
#include <string>

#include "debugger/engine/front_end.h"
#include "debugger/engine/operations.h"
#include "platform/console.h"
#include "platform/keyboard.h"

// --- page view (page.cpp; the border lines in boxes.cpp) ---------------------------------
extern const char* const KEY_LEGEND;

void follow_exec_line();
void draw_page();
void draw_script_line(int16_t row, int32_t line);
void clear_page();
void next_page();
// The first page of a window just opened.
void first_page();
void previous_page();
void update_status_line();
void cursor_to_line_end();
void cursor_right();
void cursor_left();
void cursor_up();
void cursor_down();
void draw_border_line(const char* text, int16_t which);
void close_all_windows();

// --- breakpoints, search and full-screen pages (breakpoints.cpp, search.cpp, help.cpp) ---
struct Breakpoint {
    int32_t line;
    char file_name[200];
    // A front end's breakpoint (set_breakpoints): its conditions (empty: none), copied, and
    // its hits.
    std::string condition;
    std::string hit_condition;
    int64_t hits;
    int16_t condition_result;           // what the condition gave at the last hit
    char condition_value[LINE_BUFFER_SIZE];
};
constexpr int BREAKPOINT_SLOTS = 11;   // slot 0 the run-to-cursor target
constexpr int FIRST_USER_SLOT = 1;    // slots 1 to 10 the user's breakpoints
constexpr int LAST_USER_SLOT = BREAKPOINT_SLOTS - 1;
static_assert(LAST_USER_SLOT == BREAKPOINTS_MAX, "a front end's breakpoints fill the user's slots");

void clear_breakpoint_slot(int slot);
// Does `slot` hold line `line` of the current window (file names compared without case)?
bool breakpoint_matches(int slot, int32_t line);
// First slot in [first, last] that matches exec_line of the current window, or -1.
int breakpoint_hit(int first, int last);
// Before a line of a nested level or an IF branch: a run at a breakpoint or the run-to-cursor
// target stops (the target is dropped) and a quiet run's window is brought up to date,
// staying quiet afterwards with `stay_quiet`. True when the run stopped.
bool run_stops_at_breakpoint(bool stay_quiet);
void toggle_breakpoint();
int16_t set_cursor_target();
void clear_breakpoints();
void show_breakpoint_table();
void search_text();
void search_keys(KeyCode key);   // F3 and Shift-F3
void skip_to_cursor();            // F5
// The whole screen saved for a full-screen page; ends the program with `no_memory_text` or
// "Failure In Gettext!" when it cannot be saved.
Cell* save_whole_screen(const char* no_memory_text);
// Makes the current window active with its colours, puts the screen back, the cursor to
// (cursor_x, cursor_y) and shows the block cursor; frees `saved`.
void restore_whole_screen(Cell* saved);
// Saves the whole screen and draws the framed full-screen page in the box colours, the
// title centred on row 1 and the footer on row 25; returns the saved cells.
Cell* open_full_screen_page(const char* title, const char* footer);

// --- boxes (boxes.cpp), key waits and speaker (keyloop.cpp) ------------------------------
struct MessageBoxState {
    Cell* saved_cells;
    TextInfo saved_console;
    int16_t box_left, box_top, box_right, box_bottom;
};

// The key loop's own state (keyloop.cpp); quiet mode and its held-back redraws are read
// anywhere through quiet_mode and suppress_redraw and written only by the key loop.
struct KeyLoopState {
    int16_t run_stop_pending = 0;   // set when a run stops, until the stop is shown
    int16_t quiet_mode = 0;         // option of the session: a run does not redraw every line
    int16_t suppress_redraw = 0;    // a quiet run under way holds back the window's redraws
    // A step over or out: the level it started on (-1: none), whether it ends only in an outer
    // one, whether a line has run since, and whether the last run stopped at its line.
    int16_t step_level = -1;
    bool step_out = false;
    bool stepped = false;
    bool stopped_at_target = false;
    int16_t run_mode = 0;   // a run under way (F9, Shift-F9); tests set it to start one by hand
    bool failed_lines_go_on = false;   // a failed line does not stop a run (a front end's choice)
    int16_t enhanced_keyboard = 0;
    void (*after_discard_hook)() = nullptr;
};

// The terminal's view's state, the sibling of `dbg` (defined beside it in engine/state.cpp;
// engine_reset_state sets it fresh): the breakpoint table, the last search and where on its
// line it matched, the message box, the key loop's state, a new window's first page pending,
// and the unanswered requests already reported.
struct ScreenState {
    Breakpoint breakpoints[BREAKPOINT_SLOTS];
    char search_string[81] = "";
    int16_t last_match = -1;
    MessageBoxState message_box{};
    KeyLoopState loop;
    int16_t first_page_pending = 0;
    uint32_t lost_reported = 0;
};
extern ScreenState screen_state;

// The names the screen and the engine use.
inline Breakpoint (&BreakpointTable)[BREAKPOINT_SLOTS] = screen_state.breakpoints;
inline char (&search_string)[81] = screen_state.search_string;
inline int16_t& last_match = screen_state.last_match;
inline MessageBoxState& message_box = screen_state.message_box;
inline int16_t& enhanced_keyboard = screen_state.loop.enhanced_keyboard;
inline void (*&after_discard_hook)() = screen_state.loop.after_discard_hook;
inline int16_t& run_mode = screen_state.loop.run_mode;
// Quiet mode (Ctrl-F9; the rows without a screen) and whether a quiet run holds back the
// window's redraws: read anywhere, written only through the key loop's functions below.
inline const int16_t& quiet_mode = screen_state.loop.quiet_mode;
inline const int16_t& suppress_redraw = screen_state.loop.suppress_redraw;

// Drops the keys typed ahead before a key wait (key loop, editor, help, notice box), then
// calls after_discard_hook when one is set: the keys a user types while the program waits
// arrive after the discard; tests type theirs there.
void discard_before_key_wait();

constexpr uint8_t BOX_ATTR_COLOR = 0x30;   // black on cyan
constexpr uint8_t BOX_ATTR_MONO = 0x0F;    // white on black
uint8_t box_attr();

void beep();
void beep_terminal();
void draw_frame(int16_t left, int16_t top, int16_t right, int16_t bottom);
void open_message_box(const char* text, int16_t full_screen);
void close_message_box();
void notice_box(char* text);
void error_box(char* text);
// The same for constant texts (copied into a work buffer first).
void notice_box_text(const char* text);
void error_box_text(const char* text);
// After a request that reached no emulator (since api_unanswered_count() read `since`; by
// default since the last report): the error box "Talvane Does Not Answer", once for those
// requests; false (and nothing shown) when every request since then was answered.
bool report_lost_emulator(uint32_t since = UINT32_MAX);
// A new session: the requests that went unanswered so far are none of its business.
void forget_lost_emulator();
// The terminal's row of the front end: the boxes and questions on the screen, keys from
// the keyboard.
void terminal_show_message(char* text, MessageKind kind);
KeyCode terminal_ask(const char* question, int16_t full_screen);
Operation terminal_next_operation();
// Between two lines of a run: the front end's stop (a pause from an editor); clears the run.
bool front_end_stops_run();
// Between two lines of a run in a nested level or an IF branch: the waiting keys are dropped,
// and a Ctrl-Y among them stops the run. True when it did.
bool ctrl_y_stops_run();
// Makes the current script window active again with its colours and cursor.
void activate_current_window();

// --- key loop and runs (keyloop.cpp) -----------------------------------------------------
// Quiet mode on or off, the title line left as it is (off also ends a quiet run's hold).
void set_quiet_mode(bool on);
// A run starts: in quiet mode the window's redraws are held back until the run stops.
void begin_quiet_run();
// The redraws are held back no longer.
void end_quiet_run();
// A quiet run's redraws resume for a moment (to show a line, a box): true when they were held
// back, and resume_quiet_suppression then holds them back again.
bool lift_quiet_suppression();
void resume_quiet_suppression();
// One turn: a run under way goes on, else the stop is shown and the front end's next
// operation carried out.
int16_t process_key();
// An operation begins: no step target (step over and out set theirs).
void begin_operation();
// The run that starts stops before the first line, after one has run, at `level` or an outer
// level (`out`: an outer level only).
void set_step_target(int16_t level, bool out);
int16_t run_until_stop();
// Every stop of a run, at every level (the key loop, a nested level, an IF branch): clears
// run_mode and leaves the stop to be shown.
void stop_run();
// A run has just passed a failed line: stops it (true) unless the front end lets failed
// lines go on (failed_lines_stop_runs).
bool failed_line_stops_run();
// The one place where a stopped run is shown: quiet mode's suppression ends and the window
// is brought up to date, the line that runs next highlighted. The key loop calls it before
// it waits for the next key whenever a stop is pending, so a run stopped in a nested level
// or an IF branch is shown as one stopped in the main window.
void show_run_stop();

// --- prompt band and editor (prompt.cpp), help (help.cpp) --------------------------------
int16_t prompt_box(const char* initial, char* result, int16_t mode, const char* title,
                   const char* hint);
Cell* open_prompt_band(const char* title, const char* hint);
void draw_edit_field(const char* text);
int16_t edit_field(const char* initial, char* result);
void close_prompt_band(Cell* saved);
void show_help();
extern const char* const HelpText[];
extern const int help_line_count;

// --- box helpers shared by the boxes, the prompt band and the page view (boxes.cpp) ------
// A box rectangle in absolute screen coordinates.
struct BoxRect {
    int16_t left, top, right, bottom;
};

// The longest text a box shows; a wider box would not fit on the screen.
constexpr int BOX_TEXT_MAX = 76;

// A three-row box of inner width `inner_width`, centred on the current window (on the
// whole screen when `full_screen` or when no window is open).
BoxRect place_box(int16_t inner_width, bool full_screen);
// Saves the cells under `r`; ends the program with `no_memory_text` or "Failure In
// Gettext!" when it cannot.
Cell* save_box_cells(const BoxRect& r, const char* no_memory_text);
// Puts the cells back and frees them; ends the program with "Failure In Puttext!".
void restore_box_cells(const BoxRect& r, Cell* saved);
// Makes `r` the active window in the box colours, cleared.
void open_box_window(const BoxRect& r);
// The current window's colours as the attribute (no change when no window is open).
void set_window_colors();

// --- run keys of the key loop (keyloop.cpp) ----------------------------------------------
int16_t run_to_end();      // F9
int16_t run_to_cursor();   // Shift-F9
// A run under way goes on (a turn of the key loop while run_mode is set).
int16_t continue_run();
void toggle_quiet_mode();  // Ctrl-F9
