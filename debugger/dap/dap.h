// dap: TVLDEBUG as a Debug Adapter Protocol server (tvldebug --dap) -- the framed channel on
// standard input and output, the requests, and the front end that turns them into the
// engine's operations.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "debugger/engine/front_end.h"
#include "debugger/engine/operations.h"
#include "debugger/jsonrpc/jsonrpc.h"
#include "debugger/testrun/testrun.h"
#include "platform/keyboard.h"

// tvldebug --dap: the Debug Adapter Protocol on standard input and output.
[[noreturn]] void dap_main(int argc, char** argv);
// The DAP row of the front-end table (dap_session.cpp).
extern const FrontEnd FRONT_END_DAP;

// --- the channel (dap_wire.cpp, on debugger/jsonrpc) ---------------------------------------
// A message larger than this is refused and its bytes dropped as they arrive.
constexpr size_t DAP_MESSAGE_MAX = 1 << 20;
constexpr size_t DAP_HEADER_MAX = RPC_HEADER_MAX;
using DapFrames = RpcFrames;
// The channel's framing with DAP's largest message (rpc_take_frame).
inline FrameResult dap_take_frame(DapFrames& f, std::string* body, std::string* error) {
    return rpc_take_frame(f, DAP_MESSAGE_MAX, body, error);
}

// The protocol's file descriptors, moved away from 0 and 1 at start (rpc_take_stdio).
bool dap_channel_open();
// The next message: waits up to `wait_ms` (0: only what has arrived, -1: until one comes).
// Frames and JSON that are refused are reported on standard error and passed over.
ReadResult dap_read(Json* message, int wait_ms);
// Sends one message with the next sequence number; false once the channel is gone.
bool dap_send(Json message);
void dap_respond(const Json& request, Json body = Json::object());
// A success response whose body (a JSON object) is written as text already.
void dap_respond_text(const Json& request, const std::string& body);
// The same built in place: dap_response_begin starts the response in `text`, the caller
// appends the body (a JSON object), dap_response_end adds the rest and sends it.
void dap_response_begin(std::string& text);
void dap_response_end(const Json& request, std::string& text);
void dap_fail(const Json& request, const std::string& message);
// A member of a message read that is a string, else "" (an editor may send any type).
std::string dap_text_member(const Json& message, const char* key);
void dap_event(const char* name, Json body = Json::object());
// One line of output in the editor's debug console.
void dap_output(const std::string& text, const char* category);

// --- arguments (dap_args.cpp) -------------------------------------------------------------
// Thrown by the argument readers and the handlers; the text becomes the error response.
struct DapError {
    std::string text;
};
// Readers of a request's arguments: a missing optional argument gives `fallback`; a missing
// required one, or one of the wrong type, throws DapError naming it.
int64_t arg_int(const Json& args, const char* name, int64_t fallback, bool required = false);
// An integer argument within [low, high], else DapError naming the range: every number that
// takes part in arithmetic is read through it.
int64_t arg_range(const Json& args, const char* name, int64_t fallback, int64_t low, int64_t high,
                  bool required = false);
bool arg_bool(const Json& args, const char* name, bool fallback);
std::string arg_string(const Json& args, const char* name, const char* fallback,
                       bool required = false);
// A required object argument.
const Json& arg_object(const Json& args, const char* name);
// An array argument that may be absent (null then).
const Json* arg_array(const Json& args, const char* name);

// --- the session (dap_session.cpp) --------------------------------------------------------
enum DapPhase : uint8_t {
    PHASE_NEW = 1,       // before initialize
    PHASE_READY = 2,     // initialized, no script yet
    PHASE_STOPPED = 4,   // the script waits for the next action
    PHASE_RUNNING = 8,   // between two lines of a run
};
// An editor's breakpoint as the session holds it.
struct EditorBreakpoint {
    int64_t id;
    uint32_t script;             // its script: an index of DapBreakpoints::scripts
    int64_t wanted_line;         // the line the editor asked for (1-based)
    int64_t line;                // 1-based; moved to an executable line once placed
    // The texts of one that can be hit (a refused one keeps none).
    std::string condition, hit_condition, log_message;
    std::string emulator_condition;   // the condition as the emulator takes it (one too long as it came)
    int64_t hits;
    int slot;                    // its slot of the table, 0 for none
    bool placed;                 // the line was checked against the open script
    bool refused;                // no executable line, or a hit condition that cannot be read
    bool verified;
    std::string message;
};

// The breakpoints of a setBreakpoints request as they were read: a line and three texts
// each (condition, hit condition, log message) in one pool, or the reasons that its line
// and its texts could not be read (an index of `errors` plus one, 0 for none). The
// request's JSON values of them are never built (the channel's sieve hands each one over as
// it is parsed), and the reasons wait until the request reaches the breakpoint.
struct SentBreakpoint {
    int64_t line;
    uint32_t texts;
    uint32_t sizes[3];
    uint8_t line_error, texts_error;
};
struct DapSentBreakpoints {
    std::vector<SentBreakpoint> list;
    std::string texts;
    std::vector<std::string> errors;   // each reason once
};

// A script the editor has set breakpoints in: its absolute path, and the file name that its
// placed breakpoints have in the table (the name of the window they were placed in).
struct BreakpointScript {
    std::string path, table_name;
};

// The editor's breakpoints and where they sit (dap_breakpoints.cpp).
struct DapBreakpoints {
    DapSentBreakpoints sent;   // those of the setBreakpoints request parsed last
    std::vector<BreakpointScript> scripts;   // each once, whatever its breakpoints
    std::vector<EditorBreakpoint> editor_breakpoints;
    // The editor breakpoint in each slot of the table (its index above, -1 for none; slot 0
    // is the engine's run target), so that a hit finds it at once however many were sent.
    int slot_owner[BREAKPOINTS_MAX + 1];
    int64_t next_id = 1;
    // The absolute path of each open window's script, by level; a window keeps the name
    // under which it was found (GOSUB reopens the script by it, within the 80 characters of
    // a name).
    std::vector<std::string> window_paths;
    DapBreakpoints() {
        for (int& owner : slot_owner) owner = -1;
    }
};

// The command line the launch stands for (dap_main.cpp): the program, the script, its
// parameters, and the argument vector the engine reads them through.
struct DapLaunchLine {
    std::vector<std::string> words;
    std::vector<char*> argv;
};

// The channel's refusals answered to the editor (dap_wire.cpp).
void dap_answer_refused(const std::string& head, const std::string& tail, const std::string& why);
void dap_answer_too_deep(const Json& top, const std::string& why);

// The channel's sieve for setBreakpoints: a request's breakpoints read as they are parsed.
void dap_sent_begin();
void dap_sent_take(const Json& element);

// The channel and the sequence number of the next message sent (dap_wire.cpp). A
// termination signal gives the channel up while an answer goes unread, so that the common
// exit can run.
struct DapWire {
    RpcChannel channel{"tvldebug --dap",
                       DAP_MESSAGE_MAX,
                       keyboard_pending_signal,
                       dap_answer_refused,
                       dap_answer_too_deep,
                       {"command", "setBreakpoints", "arguments", "breakpoints", dap_sent_begin, dap_sent_take}};
    int64_t next_seq = 1;
};

// How the emulator's bytes are shown and what the editor sends is encoded (launch's `encoding`).
enum class DapEncoding : uint8_t { UTF8, CP437 };

// A data breakpoint: a variable watched for a change (write access only), and a label
// breakpoint: the first executable line after a label, in every script that has it; both
// with a condition and a hit condition as line breakpoints have (dap_databreak.cpp).
struct DapDataBreakpoint {
    int64_t id;
    int16_t variable;
    std::string value;           // as it was after the last line that could change it
    std::string condition, hit_condition;
    int64_t hits = 0;
};
struct DapLabelBreakpoint {
    int64_t id;
    std::string name, condition, hit_condition;
    int64_t hits = 0;
};

// The run's history and what goes back in it (dap_recording.cpp, dap_history.cpp): the
// launch's configuration (restart takes it again), the recording replayed by an emulator of
// the session's own, the lines run so far, and a re-run from the start under way.
struct DapHistory {
    Json launch_args;
    std::string recording;          // absolute; "" against the resident emulator
    ReplayEmulator emulator;
    std::string socket_before;      // TALVANE_SOCKET as it was before the emulator's own was named
    bool socket_was_set = false;
    bool restarting = false;        // the session unwinds to start again (restart, a re-run)
    int64_t steps = 0;              // lines run since the script's start
    int64_t entry_steps = 0;        // lines run before the first stop (a comment as line 1)
    std::string machine_line;       // the first line run that acted on the machine, as FILE:LINE: text
    std::string editor_change;      // the first change the editor made to the run (goto, setVariable, a console line)
    std::vector<int64_t> hit_steps; // the steps at which a breakpoint of any kind was hit, ascending
    int64_t target = -1;            // a re-run under way stops once `steps` reaches it (-1: none)
    int64_t wanted = -1;            // the step the next re-run goes to (-1: restart, a new run)
    Json back_request;              // stepBack or reverseContinue, answered when the re-run stops
    const char* back_reason = "step";
    bool failed_lines = true;       // the failed-line filter: a failed line stops a run
    uint8_t last_effects = 0;       // what the line traced last may do (TvlEffect bits)
    bool data_known = false;        // the watched variables' values are this run's
    int64_t action_lines = 0;       // lines run in the current action
    std::vector<DapDataBreakpoint> data;
    std::vector<DapLabelBreakpoint> labels;
};

struct DapSession {
    DapPhase phase = PHASE_NEW;
    bool configured = false;      // configurationDone received
    bool stop_on_entry = false;
    bool trace = false;
    bool no_debug = false;
    DapEncoding encoding = DapEncoding::UTF8;
    Operation action;             // what the next turn carries out (OP_NONE: none asked yet)
    OperationKind last_operation = OP_NONE;   // the one that runs now (for its stop)
    bool pause = false;           // a pause request arrived
    std::string stop_reason;      // why the run stopped, when the run knows
    std::string stop_text;
    Json stop_ids = Json::array();
    std::string last_error;       // the text of the last error box
    // The line that runs (traced last): its level, line index and script path; and the
    // failed line that the last exception stop shows (exception_level -1: none).
    int16_t line_level = -1;
    int32_t line_index = 0;
    std::string line_path;
    int16_t exception_level = -1;
    int32_t exception_index = 0;
    std::string exception_path;
    int16_t exception_code = 0;   // the emulator's error code (0: the debugger's own message)
    bool columns_from_1 = true;   // the client's columnsStartAt1
    bool error_in_action = false;
    bool error_in_step = false;   // an error box came during the line that ran last
    std::string* capture = nullptr;   // message texts go here while a request runs a command
    Json launch_request;          // answered once the script is open (or with the start error)
    Json end_request;             // terminate or disconnect, answered at the end
    bool end_by_disconnect = false;
    bool failed = false;          // the session ends with status 1 (a failed line ended it)
    int32_t variable_count = -1;  // the emulator's count, read once
    int16_t host_read = -1;       // with trace: the variable a READHOST line reads, shown once it ran
    bool started = false;         // the first turn (breakpoints set, stop on entry or run) is over
    DapBreakpoints held;          // the editor's breakpoints and the windows' paths
    DapLaunchLine launch;
    DapWire wire;
    DapHistory past;
};
extern DapSession dap;
// The DAP session's state back to its start, the channel closed (dap_main starts with it).
void dap_reset_state();

// Answers one request (or reports a message that is none).
void dap_handle(const Json& message);
// Serves requests until an operation is asked for (dap.action) or, with `running`, until nothing
// more has arrived; ends the session when the channel closes.
void dap_serve(bool running);

// --- requests (dap_requests.cpp, dap_inspect.cpp, dap_breakpoints.cpp) ---------------------
using DapHandler = void (*)(const Json& request, const Json& args);
void dap_initialize(const Json& request, const Json& args);
void dap_launch(const Json& request, const Json& args);
void dap_threads(const Json& request, const Json& args);
void dap_stack_trace(const Json& request, const Json& args);
void dap_scopes(const Json& request, const Json& args);
void dap_variables(const Json& request, const Json& args);
void dap_set_variable(const Json& request, const Json& args);
void dap_evaluate(const Json& request, const Json& args);
void dap_goto_targets(const Json& request, const Json& args);
void dap_exception_info(const Json& request, const Json& args);
void dap_completions(const Json& request, const Json& args);
void dap_set_breakpoints(const Json& request, const Json& args);

// --- breakpoints (dap_breakpoints.cpp) ----------------------------------------------------
// The breakpoint table refilled from the editor's breakpoints (after a change, a new window).
void dap_sync_breakpoints();
// A run reached the breakpoint in `slot`: counts the hit, checks the hit condition and the
// condition, writes a log point's message; true when the run stops.
bool dap_breakpoint_reached(int slot);
// A window has opened: its script's absolute path is kept, and breakpoints waiting for the
// script take effect.
void dap_window_opened();
// The absolute path of the script of the window at `level` ("" for none).
const char* dap_window_path(int level);

// The emulator's number of variables, read once a session.
int32_t dap_variable_total();

// --- a launch against a recording, restart (dap_recording.cpp) ---------------------------
// The launch's configuration read and the script started (launch, restart, a re-run):
// DapError when it cannot start.
[[noreturn]] void dap_start_launch(const Json& args);
// The private emulator of a launch against `recording` (relative to the current folder)
// started and named as the session's socket; its parameters (the recording's
// `# parameters:` line) into `params` when the launch gave none. DapError when it cannot.
void dap_recording_begin(const std::string& recording, std::vector<std::string>* params, bool take_params);
// The session's own emulator ended and its folder removed (nothing against the resident one).
void dap_recording_end();
void dap_restart(const Json& request, const Json& args);
// Serves the session until the script starts, and starts it again each time it unwinds to
// do so (restart, a re-run from the start); returns never.
[[noreturn]] void dap_run_sessions();

// --- the history (dap_history.cpp) --------------------------------------------------------
void dap_step_back(const Json& request, const Json& args);
void dap_reverse_continue(const Json& request, const Json& args);
bool dap_rerunning();
// A line is about to run (its text as the script has it): counted, its effects noted; a
// line that executes nothing (a comment stepped over as a window opens) is not counted,
// since no run can stop before it.
void dap_history_line(const char* text, bool runs);
// A breakpoint of any kind was hit at the current step.
void dap_history_hit();
// The editor changed the run at a stop (`what`: a goto, a variable set, a console line), which
// a run from the start does not repeat.
void dap_history_changed(const std::string& what);
// During a re-run a line breakpoint in `slot` was reached: its hit noted, the run not stopped.
void dap_rerun_breakpoint(int slot);
// During a re-run: true once it has reached its step (the run stops there).
bool dap_rerun_reached();
// The re-run has stopped: true when it is over and the stop is to be shown (`reason` set),
// false while it goes on. A divergence or a failed line the first run did not have ends it
// with the step refused.
bool dap_rerun_stopped(const char** reason);
// The session ends during a re-run: the step back is refused with `why`.
void dap_rerun_ended(const std::string& why);
// The state for a run of the script from its start again (restart, a re-run).
void dap_history_restart();

// --- data and label breakpoints, the failed-line filter (dap_databreak.cpp) ---------------
void dap_data_breakpoint_info(const Json& request, const Json& args);
void dap_set_data_breakpoints(const Json& request, const Json& args);
void dap_set_function_breakpoints(const Json& request, const Json& args);
void dap_set_exception_breakpoints(const Json& request, const Json& args);
// Between two lines of a run: true (stop_reason and stop_text set) when a watched variable
// changed or the run has come to a label breakpoint.
bool dap_watch_stops();
// At a stop: the watched variables' values taken as they are now.
void dap_watch_refresh();

// --- the debug console (dap_repl.cpp) -----------------------------------------------------
// evaluate in the repl context: a line when its first word is a command, else a value.
void dap_repl(const Json& request, const std::string& text);
// The variable that a READHOST line reads the host's line into (its Vn word), or -1.
int16_t dap_readhost_variable(const char* line);
// Refuses (DapError) a text the console cannot take: too long, or holding a line break.
void dap_check_text(const std::string& text, const char* what);
// The value of a reference or an expression, as watch shows it; DapError with the reason.
std::string dap_value_of(const std::string& text);

// --- the values' encoding (dap_encoding.cpp) ----------------------------------------------
// The encoding a launch's `encoding` names ("utf-8", "cp437"); false for any other name.
bool dap_encoding_named(const std::string& name, DapEncoding* encoding);
// The emulator's bytes as the editor shows them: decoded from the session's encoding, control
// characters in caret notation (`^M`), bytes that are not valid in it (and DEL) as `\xHH`.
std::string dap_display_text(const char* bytes, size_t length);
// What the editor sends, as bytes in the session's encoding (a script's bytes in it); false
// with the reason in `why` for a character the encoding cannot hold.
bool dap_encode(const std::string& utf8, std::string* bytes, std::string* why);
// dap_encode, DapError with the reason when it fails.
std::string dap_emulator_text(const std::string& utf8);
// A value to set: dap_emulator_text, and `\xHH` (7F to FF) read back as the byte it shows.
std::string dap_emulator_value(const std::string& utf8);

// --- texts and values (dap_inspect.cpp) ---------------------------------------------------
// An expression evaluated by the emulator as IF evaluates one (V1 kept and restored); the
// emulator's result code, the value in `out`.
int16_t dap_evaluate_expression(const std::string& expression, std::string* out);
// A variable reference (Vn, $n, V$n) resolved as the engine resolves one; false when the
// text is no reference.
bool dap_variable_reference(const std::string& text, std::string* value, bool* valid);
