// front_end: the seam between the engine and what drives it -- the terminal's screen and
// keys, a run without a screen (tvldebug --batch), or an editor over the Debug Adapter
// Protocol (tvldebug --dap). The engine asks the current row of this table for its next
// action and hands it its stops, message boxes, questions and trace lines.
#pragma once
#include <cstdint>

#include "platform/console.h"
#include "platform/keyboard.h"

// The ends of a session that show a box first; each front end has its own text for each.
enum SessionEnd : int16_t {
    END_SCRIPT,    // STOP, a RETURN in the main script, passing the main script's last line
    END_EXIT,      // EXIT, STEXIT, HARDEXIT
    END_NESTING,   // too many nested levels
    END_KINDS,
};

enum MessageKind : int16_t {
    MESSAGE_ERROR,     // the error box: a line or a request failed
    MESSAGE_NOTE,      // the notice box
    MESSAGE_WARNING,   // a load-time warning about a script
    MESSAGE_END,       // the box before the session's normal end (STOP, EXIT, the script's end)
    MESSAGE_ABORT,     // the box before an end after a fault (a bad command, nesting too deep)
};

struct FrontEnd {
    const char* name;
    ConsoleBackend console;   // the screen the engine draws on (headless: memory only)
    bool has_person;          // false: a line that needs someone at the terminal fails
    // The key the key loop carries out next.
    KeyCode (*next_action)();
    // The engine is at rest after an action: show where it stands.
    void (*show_stop)();
    // A message box; `text` may be shortened in place.
    void (*show_message)(char* text, MessageKind kind);
    // A question in the message box, answered by one key.
    KeyCode (*ask)(const char* question, int16_t full_screen);
    // The line at exec_line of the current window is about to run.
    void (*trace_line)();
    // Between two lines of a run: true stops the run before the next line.
    bool (*between_lines)();
    // A run has reached the breakpoint in `slot`: true stops it.
    bool (*breakpoint_reached)(int slot);
    // A script window has just been indexed (it is the current window).
    void (*window_opened)();
    // The session ends with `message` ("" for a normal end), after the emulator has its
    // settings back: the program's exit status.
    int (*session_end)(const char* message);
    // The box texts of the ends (SessionEnd): the terminal's boxes ask for a key, the front
    // ends without a person say what happened.
    const char* const* end_texts;
    // An IF has taken its true branch (or its false one).
    void (*branch_taken)(bool taken_true);
    // The row's own state back to its start (debugger_reset_state resets every row).
    void (*reset_state)();
};

extern const FrontEnd* front_end;
extern const FrontEnd FRONT_END_TERMINAL;

// Rows that have nothing to do for an operation share these.
void front_end_nothing();
bool front_end_never();
bool front_end_always(int slot);
void front_end_no_branch(bool taken_true);

// The line of the trace file (option t) for the step about to run.
void write_trace_file();
// A line that needs a person at the terminal (`what`, e.g. "ACCEPT"): true, after an error
// box, when the front end has nobody there.
bool person_needed(const char* what);
// The boxes of the session's ends and of load-time warnings (error boxes on the terminal).
void end_box_text(const char* text);
void abort_box_text(const char* text);
// The box of the end `end` in the current front end's words (END_NESTING is an abort).
void session_end_box(SessionEnd end);
// The end texts of the front ends that have no person at a terminal (batch and DAP).
extern const char* const HEADLESS_END_TEXTS[END_KINDS];
void warning_box_text(const char* text);
