// front_end: the seam between the engine and what drives it -- the terminal's screen and
// keys, a run without a screen (tvldebug --batch), or an editor over the Debug Adapter
// Protocol (tvldebug --dap). At each stop the engine asks the current row of this table for
// its next operation (engine/operations.h carries it out) and hands it its stops, message
// boxes, questions and trace lines.
#pragma once
#include <cstddef>
#include <cstdint>

#include "debugger/engine/state.h"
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

// What a front end asks the engine to do at a stop. The runs nest as the levels do: a
// level's run goes on in its parent when the level ends.
enum OperationKind : int16_t {
    OP_NONE,           // nothing: the turn ends
    OP_STEP_IN,        // the next line, into a level it opens
    OP_STEP_OVER,      // a run to the next line of this level or of an outer one
    OP_STEP_OUT,       // a run to the next line of an outer level
    OP_RUN,            // a run to a breakpoint, a failed line or the end
    OP_RUN_TO_LINE,    // a run to `line` of the current window (a target that stops it once)
    OP_SKIP_TO_LINE,   // `line` of the current window is the next to run
    OP_STOP,           // the session ends
    OP_FRONT_END,      // the front end's own work in the turn (`own`: the terminal's view keys)
};

struct Operation {
    OperationKind kind = OP_NONE;
    int32_t line = -1;              // OP_RUN_TO_LINE, OP_SKIP_TO_LINE: a line index
    int16_t (*own)() = nullptr;     // OP_FRONT_END: its result is the turn's
};

// The answer of a front end with nobody there to every question: Enter, the going on.
constexpr KeyCode ANSWER_PROCEED = KEY_ENTER;

struct FrontEnd {
    const char* name;
    ConsoleBackend console;   // the screen the engine draws on (headless: memory only)
    bool has_person;          // false: a line that needs someone at the terminal fails
    // The operation carried out next (it may wait for it).
    Operation (*next_operation)();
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
    // A DISPLAY line the emulator carried out: the text it wrote on its screen (null: the
    // front end shows that screen itself).
    void (*display_shown)(const char* text, size_t length);
};

extern const FrontEnd FRONT_END_TERMINAL;
// The current row: the one record's (state.h).
inline const FrontEnd*& front_end = dbg.front_end;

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
