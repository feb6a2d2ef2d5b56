// The key loop and the runs: one operation a turn (the terminal's from its key table), key
// waits, the speaker, the runs with their step targets and quiet mode.

#include "api/api.h"
#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/engine/operations.h"
#include "debugger/screen/page.h"
#include "debugger/screen/screen.h"
#include "platform/speaker.h"

// The key loop's state is its part of the screen's record (screen_state.loop, screen.h).
void set_quiet_mode(bool on) {
    screen_state.loop.quiet_mode = on ? 1 : 0;
    if (!on) screen_state.loop.suppress_redraw = 0;
}

void begin_quiet_run() {
    if (screen_state.loop.quiet_mode == 1) screen_state.loop.suppress_redraw = 1;
}

void end_quiet_run() { screen_state.loop.suppress_redraw = 0; }

bool lift_quiet_suppression() {
    if (!(screen_state.loop.quiet_mode && screen_state.loop.suppress_redraw)) return false;
    screen_state.loop.suppress_redraw = 0;
    return true;
}

void resume_quiet_suppression() { screen_state.loop.suppress_redraw = 1; }

// The key loop: one turn carries out the front end's next operation (the terminal reads one
// key and finds its operation in the key table); while a run is under way a turn continues
// the run instead.
using KeyAction = int16_t (*)();

// A key stands for an operation of the engine's (the line it names is the cursor's) or for
// the terminal's own work (`action`).
struct KeyBinding {
    KeyCode code;
    OperationKind operation;
    KeyAction action;
};

static int16_t key_help() { show_help(); return 0; }
static int16_t key_get_set() { get_set_variable(); return 0; }
static int16_t key_find() { search_keys(KEY_F3); return 0; }
static int16_t key_find_again() { search_keys(KEY_SHIFT_F3); return 0; }
static int16_t key_break() { toggle_breakpoint(); return 0; }
static int16_t key_terminal() { switch_to_terminal(); return 0; }
static int16_t key_shell() { shell_out(); return 0; }
static int16_t key_hard_reset() { hard_reset(); return 0; }
static int16_t key_all_variables() { show_all_variables(); return 0; }
static int16_t key_breakpoint_table() { show_breakpoint_table(); return 0; }
static int16_t key_single_command() { run_single_command(); return 0; }
static int16_t key_clear_variables() { clear_all_variables(); return 0; }
static int16_t key_clear_breakpoints() { clear_breakpoints(); return 0; }
static int16_t key_quiet() { toggle_quiet_mode(); return 0; }
// Ctrl-Z and Ctrl-L, as in other full-screen programs: suspend the job, repaint the screen.
static int16_t key_suspend() { console_stop_job(); return 0; }
static int16_t key_repaint() { console_redraw(); return 0; }

static int16_t key_home() {
    ScriptWindow& w = current_window();
    w.cursor_x = 1;
    con_gotoxy(1, w.cursor_y);
    return 0;
}

static int16_t key_end() { cursor_to_line_end(); return 0; }
static int16_t key_up() { cursor_up(); update_status_line(); return 0; }
static int16_t key_down() { cursor_down(); update_status_line(); return 0; }
static int16_t key_left() { cursor_left(); update_status_line(); return 0; }
static int16_t key_right() { cursor_right(); update_status_line(); return 0; }

static int16_t key_page_up() {
    previous_page();
    con_gotoxy(current_window().cursor_x, current_window().cursor_y);
    update_status_line();
    return 0;
}

static int16_t key_page_down() {
    next_page();
    con_gotoxy(current_window().cursor_x, current_window().cursor_y);
    update_status_line();
    return 0;
}

static int16_t key_page_home() {
    ScriptWindow& w = current_window();
    w.cursor_x = 1;
    w.cursor_y = PAGE_FIRST_ROW;
    con_gotoxy(1, PAGE_FIRST_ROW);
    update_status_line();
    return 0;
}

static int16_t key_page_end() {
    ScriptWindow& w = current_window();
    con_gotoxy(1, page_last_row(w));
    w.cursor_y = static_cast<int16_t>(page_last_row(w));
    update_status_line();
    cursor_to_line_end();
    return 0;
}

static int16_t key_first_page() {
    ScriptWindow& w = current_window();
    if (w.page_top == 0) {
        beep();
        return 0;
    }
    w.page_top = 0;
    w.page_bottom = page_step(w);
    draw_page();
    return key_page_home();
}

static int16_t key_last_page() {
    ScriptWindow& w = current_window();
    if (last_line_on_page(w)) {
        beep();
        return 0;
    }
    w.page_bottom = w.last_line;
    w.page_top = w.last_line - page_step(w);
    if (w.page_top < 0) w.page_top = 0;
    draw_page();
    w.cursor_y = static_cast<int16_t>(page_row_of(w, w.last_line));
    con_gotoxy(1, w.cursor_y);
    update_status_line();
    cursor_to_line_end();
    return 0;
}

static const KeyBinding KeyTable[] = {
    {KEY_F1, OP_FRONT_END, key_help},
    {KEY_F2, OP_FRONT_END, key_get_set},
    {KEY_F3, OP_FRONT_END, key_find},
    {KEY_F4, OP_FRONT_END, key_break},
    {KEY_F5, OP_SKIP_TO_LINE, nullptr},
    {KEY_F6, OP_FRONT_END, key_terminal},
    {KEY_F7, OP_STEP_IN, nullptr},
    {KEY_F8, OP_STOP, nullptr},
    {KEY_F9, OP_RUN, nullptr},
    {KEY_F10, OP_FRONT_END, key_shell},
    {KEY_ALT_R, OP_FRONT_END, key_hard_reset},
    {KEY_SHIFT_F2, OP_FRONT_END, key_all_variables},
    {KEY_SHIFT_F3, OP_FRONT_END, key_find_again},
    {KEY_SHIFT_F4, OP_FRONT_END, key_breakpoint_table},
    {KEY_SHIFT_F6, OP_FRONT_END, key_single_command},
    {KEY_SHIFT_F9, OP_RUN_TO_LINE, nullptr},
    {KEY_CTRL_F2, OP_FRONT_END, key_clear_variables},
    {KEY_CTRL_F4, OP_FRONT_END, key_clear_breakpoints},
    {KEY_CTRL_F9, OP_FRONT_END, key_quiet},
    {KEY_HOME, OP_FRONT_END, key_home},
    {KEY_END, OP_FRONT_END, key_end},
    {KEY_UP, OP_FRONT_END, key_up},
    {KEY_DOWN, OP_FRONT_END, key_down},
    {KEY_LEFT, OP_FRONT_END, key_left},
    {KEY_RIGHT, OP_FRONT_END, key_right},
    {KEY_PGUP, OP_FRONT_END, key_page_up},
    {KEY_PGDN, OP_FRONT_END, key_page_down},
    {KEY_CTRL_HOME, OP_FRONT_END, key_page_home},
    {KEY_CTRL_END, OP_FRONT_END, key_page_end},
    {KEY_CTRL_PGUP, OP_FRONT_END, key_first_page},
    {KEY_CTRL_PGDN, OP_FRONT_END, key_last_page},
    {KEY_CTRL_Z, OP_FRONT_END, key_suspend},
    {KEY_CTRL_L, OP_FRONT_END, key_repaint},
};

static int16_t key_refused() {
    beep();
    return 0;
}

// The terminal's next operation: the one of a key, read once the keys typed ahead are dropped.
Operation terminal_next_operation() {
    discard_before_key_wait();
    KeyCode code = 0;
    read_key(&code);
    for (const KeyBinding& b : KeyTable)
        if (b.code == code) return {b.operation, current_window().cursor_line, b.action};
    return {OP_FRONT_END, -1, key_refused};
}

int16_t process_key() {
    if (run_mode == 1) return continue_run();
    if (screen_state.loop.run_stop_pending) show_run_stop();
    front_end->show_stop();
    return carry_out(front_end->next_operation());
}

// Key waits: the keyboard kind found at start-up, and the discarding of keys typed ahead
// before the debugger waits for a key.


void discard_before_key_wait() {
    discard_pending_keys();
    if (after_discard_hook) after_discard_hook();
}

// The speaker: one short tone for errors and refused keys, silent with option q.
void beep() {
    if (!opt_quiet) speaker_beep();
}

// The same once the console has closed (the common exit's message is on the shell's
// screen): the bell on the terminal itself.
void beep_terminal() {
    if (!opt_quiet) speaker_beep_terminal();
}

// Runs: F9 runs to the next breakpoint, Shift-F9 to the cursor line; both step until an
// interruption key, a failed line or a breakpoint stops them, polling the keyboard
// between two lines.

// Was an interruption key (Ctrl-Y, Ctrl-C, Ctrl-Break) typed? Other keys are dropped.
static bool interrupted() {
    while (key_waiting()) {
        KeyCode code = 0;
        read_key(&code);
        if (code == KEY_CTRL_Y || code == KEY_CTRL_C || code == KEY_CTRL_BREAK) return true;
    }
    return false;
}

// A stop asked for between two lines (a key, the front end): quiet mode's suppression ends
// at once, and the run stops as every run does.
static void stop_between_lines() {
    lift_quiet_suppression();
    stop_run();
}

void begin_operation() {
    screen_state.loop.step_level = -1;
    screen_state.loop.step_out = false;
    screen_state.loop.stepped = false;
    screen_state.loop.stopped_at_target = false;
}

void set_step_target(int16_t level, bool out) {
    screen_state.loop.step_level = level;
    screen_state.loop.step_out = out;
}

bool stopped_at_step_target() { return screen_state.loop.stopped_at_target; }

void failed_lines_stop_runs(bool stop) { screen_state.loop.failed_lines_go_on = !stop; }

bool failed_line_stops_run() {
    if (screen_state.loop.failed_lines_go_on) return false;
    stop_run();
    return true;
}

// A step over or out has reached a line of its level (over) or of an outer one.
static bool step_target_reached() {
    if (screen_state.loop.step_level < 0 || !screen_state.loop.stepped) return false;
    bool done = screen_state.loop.step_out ? nesting_level < screen_state.loop.step_level : nesting_level <= screen_state.loop.step_level;
    if (done) screen_state.loop.stopped_at_target = true;
    return done;
}

bool front_end_stops_run() {
    if (!front_end->between_lines() && !step_target_reached()) return false;
    stop_between_lines();
    return true;
}

bool ctrl_y_stops_run() {
    bool stopped = false;
    while (key_waiting()) {
        KeyCode code = 0;
        read_key(&code);
        if (code == KEY_CTRL_Y) stopped = true;
    }
    if (stopped) stop_between_lines();
    return stopped;
}

void stop_run() {
    run_mode = 0;
    screen_state.loop.run_stop_pending = 1;
}

void show_run_stop() {
    screen_state.loop.run_stop_pending = 0;
    end_quiet_run();
    follow_exec_line();
}

int16_t run_until_stop() {
    while (run_mode == 1) {
        if (front_end_stops_run()) return 0;
        if (interrupted()) {
            stop_between_lines();
            return 0;
        }
        screen_state.loop.stepped = true;
        int16_t r = step_line();
        if (r == RESULT_LEVEL_DONE) return RESULT_LEVEL_DONE;
        if (r != RESULT_OK && failed_line_stops_run()) return 0;
        if (breakpoint_hit(0, BREAKPOINT_SLOTS - 1) >= 0) {
            stop_run();
            clear_breakpoint_slot(0);
            return 0;
        }
    }
    return 0;
}

// Runs and, once the run has stopped, brings the window up to date. When the running
// level finishes, 999 goes to the caller so that the level ends, and the run goes on in
// the parent window, still quiet when it was.
int16_t continue_run() {
    if (run_until_stop() == RESULT_LEVEL_DONE) return RESULT_LEVEL_DONE;
    show_run_stop();
    return 0;
}

int16_t run_to_end() {
    begin_quiet_run();
    run_mode = 1;
    return continue_run();
}

int16_t run_to_cursor() {
    const ScriptWindow& w = current_window();
    if (w.cursor_line == w.exec_line) return 0;
    begin_quiet_run();
    if (set_cursor_target() == 0) {
        run_mode = 1;
        return continue_run();
    }
    end_quiet_run();
    follow_exec_line();
    return 0;
}

// Ctrl-F9: quiet mode on and off. In quiet mode a run does not redraw the window after
// every line; the title line shows "Quiet" while it is on.
void toggle_quiet_mode() {
    int x = con_wherex();
    int y = con_wherey();
    set_window_colors();
    con_gotoxy(74, 1);
    if (screen_state.loop.quiet_mode == 0) {
        set_quiet_mode(true);
        con_puts("Quiet");
    } else {
        set_quiet_mode(false);
        con_puts(".....");
    }
    con_gotoxy(x, y);
}
