// The DAP front end: the engine's next operation comes from the editor's requests, stops and
// message boxes become events, and a run looks at the channel between two lines as it looks
// at the keyboard.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "debugger/dap/dap.h"
#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/engine/front_end.h"
#include "debugger/engine/operations.h"
#include "platform/keyboard.h"

namespace {

// Serves one message, waiting for it up to `wait_ms`; false when none came. A closed
// channel ends the session as disconnect does; a termination signal ends it before and after
// every message, however fast they come.
bool serve_one(int wait_ms) {
    Json message;
    check_pending_signal();
    ReadResult r = dap_read(&message, wait_ms);
    if (r == READ_CLOSED) {
        dap.end_by_disconnect = true;
        exit_debugger("");
    }
    if (r == READ_NOTHING) {
        check_pending_signal();
        return false;
    }
    dap_handle(message);
    check_pending_signal();
    return true;
}

// With trace, the host's line that a READHOST read reaches the console as stdout once the
// line has run: before the next line, a stop or the end.
void show_host_read() {
    if (dap.host_read < 0) return;
    char value[LINE_BUFFER_SIZE];
    int16_t length = 0;
    if (read_variable_text(dap.host_read, value, sizeof value, &length) != 0) length = 0;
    dap.host_read = -1;
    size_t n = length < 0 ? 0 : static_cast<size_t>(length);
    if (n >= sizeof value) n = sizeof value - 1;
    // The line's own ends (the line feed after the host's last CR) are the event's.
    size_t start = 0;
    while (start < n && (value[start] == '\r' || value[start] == '\n')) ++start;
    while (n > start && (value[n - 1] == '\r' || value[n - 1] == '\n')) --n;
    if (n > start) dap_output(dap_display_text(value + start, n - start), "stdout");
}

void begin_action(OperationKind kind) {
    dap.last_operation = kind;
    dap.pause = false;
    dap.stop_reason.clear();
    dap.stop_text.clear();
    dap.stop_ids = Json::array();
    dap.error_in_action = false;
    dap.exception_level = -1;
    dap.past.action_lines = 0;
    dap.phase = PHASE_RUNNING;
}

// The first turn: the editor sets its breakpoints, then the script stops on entry or runs.
void start_turn() {
    while (!dap.configured && dap.action.kind == OP_NONE) serve_one(-1);
    if (dap.action.kind != OP_NONE) return;
    if (dap.stop_on_entry && !dap.no_debug) {
        dap_event("stopped", {{"reason", "entry"}, {"threadId", 1}, {"allThreadsStopped", true}});
        return;
    }
    dap.action = {OP_RUN};
    dap_event("continued", {{"threadId", 1}, {"allThreadsContinued", true}});
}

Operation next_operation() {
    dap.phase = PHASE_STOPPED;
    if (!dap.started) dap.past.entry_steps = dap.past.steps;
    if (dap_rerunning()) {
        // A run from the start goes on past the stops of the way (a failed line) to its step.
        dap.started = true;
        begin_action(OP_RUN);
        return {OP_RUN};
    }
    if (dap.no_debug && dap.started) {
        // Without debugging the run goes to the end; one that stopped stopped on a failed line.
        dap.failed = true;
        dap_output("a line failed at " + dap.line_path + ":" + std::to_string(dap.line_index + 1), "stderr");
        return {OP_STOP};
    }
    if (!dap.started) {
        dap.started = true;
        start_turn();
    }
    while (dap.action.kind == OP_NONE) serve_one(-1);
    Operation op = dap.action;
    dap.action = {};
    begin_action(op.kind);
    return op;
}

// The emulator's error code whose text `text` is (0: a message of the debugger's own).
int16_t error_code_of(const std::string& text) {
    char known[80];
    for (int16_t code = 1; code <= 256; ++code) {
        api_error_text(code, known, sizeof known);
        if (text == known && strncmp(known, "Unknown Error", 13) != 0) return code;
    }
    int code = 0;
    if (sscanf(text.c_str(), "Unknown Error Number %d Detected.", &code) == 1) return static_cast<int16_t>(code);
    return 0;
}

const char* reason_of_stop() {
    if (!dap.stop_reason.empty()) return dap.stop_reason.c_str();
    if (stopped_at_step_target()) return "step";
    if (dap.last_operation == OP_SKIP_TO_LINE) return "goto";
    // A run stops by itself only on a failed line; a step reports the failure of its line.
    bool run = dap.last_operation != OP_STEP_IN;
    if (run || dap.error_in_action) return "exception";
    return "step";
}

void show_stop() {
    const char* reason = nullptr;
    if (dap_rerunning()) {
        if (!dap.started) dap.past.entry_steps = dap.past.steps;
        dap.started = true;
        if (!dap_rerun_stopped(&reason)) return;
    } else {
        show_host_read();
        if (dap.last_operation == OP_NONE) return;
        reason = reason_of_stop();
    }
    dap_watch_refresh();
    // With the failed-line filter off a run goes on past a failed line; a step over one
    // stops as a step.
    if (strcmp(reason, "exception") == 0 && !dap.past.failed_lines && dap.stop_text.empty()) reason = "step";
    Json body = {{"reason", reason}, {"threadId", 1}, {"allThreadsStopped", true}};
    if (strcmp(reason, "exception") == 0) {
        // The failed line: the stack's top frame shows it until the next action.
        dap.exception_level = dap.line_level;
        dap.exception_index = dap.line_index;
        dap.exception_path = dap.line_path;
        dap.exception_code = error_code_of(dap.last_error);
        std::string code = dap.exception_code ? " (error " + std::to_string(dap.exception_code) + ")" : "";
        body["description"] = dap.last_error + code;
        body["text"] = dap.last_error;
    } else if (!dap.stop_text.empty()) {
        body["description"] = dap.stop_text;
        body["text"] = dap.stop_text;
    }
    if (!dap.stop_ids.empty()) body["hitBreakpointIds"] = dap.stop_ids;
    dap.last_operation = OP_NONE;
    dap_event("stopped", std::move(body));
}

void show_message(char* text, MessageKind kind) {
    std::string shown = dap_display_text(text, strlen(text));
    bool error = kind == MESSAGE_ERROR || kind == MESSAGE_ABORT;
    if (dap_rerunning() && !dap.capture) {
        // A run from the start repeats what the editor was shown once already.
        if (error) dap.last_error = shown;
        return;
    }
    if (dap.capture && error) {
        // The answer to the editor's request: no failure of the script's.
        if (!dap.capture->empty()) *dap.capture += "\n";
        *dap.capture += shown;
        return;
    }
    if (error) {
        dap.last_error = shown;
        dap.error_in_action = true;
        dap.error_in_step = true;
        if (kind == MESSAGE_ABORT) dap.failed = true;
        if (!dap.past.failed_lines && kind == MESSAGE_ERROR) {
            // No stop shows the failed line: the console says which it was, and its code.
            int16_t code = error_code_of(shown);
            shown = "Failed line " + dap.line_path + ":" + std::to_string(dap.line_index + 1) + ": " + shown +
                    (code ? " (error " + std::to_string(code) + ")" : "");
        }
    }
    dap_output(shown, error ? "stderr" : "console");
}

KeyCode ask(const char* question, int16_t) {
    if (dap_rerunning()) return ANSWER_PROCEED;
    dap_output(std::string(question) + " -- answered Enter (no person at a terminal)", "console");
    return ANSWER_PROCEED;
}

void trace_line() {
    show_host_read();
    write_trace_file();
    dap.error_in_step = false;
    int level = frame_count() - 1;
    Frame f = frame_at(level);
    dap.line_level = static_cast<int16_t>(level);
    dap.line_index = f.line;
    dap.line_path = dap_window_path(level);
    char text[LINE_BUFFER_SIZE];
    current_line_text(f.line, text, LINE_READ_MAX);
    dap_history_line(text, frame_line_runs(level, f.line));
    if (dap_rerunning()) return;
    if (dap.trace)
        dap_output(std::string(f.file_name) + ":" + std::to_string(f.line + 1) + ": " +
                       dap_display_text(text, strlen(text)),
                   "console");
    if (dap.trace) dap.host_read = dap_readhost_variable(text);
}

bool between_lines() {
    if (dap_rerunning()) {
        // The hits of the way are noted (reverse continue goes back to them), none stops; one
        // at the step itself describes the stop there.
        check_pending_signal();
        bool hit = dap_watch_stops();
        if (dap_rerun_reached()) return true;
        if (hit) {
            dap.stop_reason.clear();
            dap.stop_text.clear();
            dap.stop_ids = Json::array();
        }
        return false;
    }
    show_host_read();
    // Requests that arrived during the line are answered now; pause and the ends act here.
    while (serve_one(0)) {
    }
    if (dap.action.kind == OP_STOP) op_stop();
    dap.action = {};
    if (dap.pause) {
        dap.stop_reason = "pause";
        return true;
    }
    return dap_watch_stops();
}

bool breakpoint_reached(int slot) {
    if (dap.no_debug) return false;
    if (slot == 0) return true;
    if (dap_rerunning()) {
        dap_rerun_breakpoint(slot);
        return false;
    }
    bool stops = dap_breakpoint_reached(slot);
    if (stops) dap_history_hit();
    return stops;
}

// How long the end waits for the editor's disconnect after terminated.
constexpr int DISCONNECT_WAIT_MS = 15000;

const char* const NOT_INSTALLED = "Talvane Not Installed";
const char* const START_HINT =
    " Start the emulator in the background with 'talvane /W' (or name its socket as 'socket'"
    " in the launch configuration).";

// The end of the session, once the emulator has its settings back: the start's failure as
// the answer to launch, or exited and terminated; terminate and disconnect are answered.
int session_end(const char* message) {
    if (dap.past.restarting) return 0;   // the session starts again: nothing ends for the editor
    if (dap_rerunning()) dap_rerun_ended(std::string("the run from the start ended before that step") +
                                         (message[0] ? ": " + dap_display_text(message, strlen(message)) : ""));
    show_host_read();
    dap_recording_end();
    // A debug session ends as the terminal's does (1 only with a message); a run without
    // debugging as --batch's (1 also when a line failed and ended it).
    bool failed = dap.no_debug && (dap.failed || dap.error_in_step);
    int status = message[0] || failed ? 1 : 0;
    std::string text = dap_display_text(message, strlen(message));
    bool terminate = dap_text_member(dap.end_request, "command") == "terminate";
    if (!dap.launch_request.is_null()) {
        if (text.rfind(NOT_INSTALLED, 0) == 0) text += START_HINT;
        dap_fail(dap.launch_request, text.empty() ? "the script could not be started" : text);
        dap_event("terminated");
    } else {
        if (!text.empty()) dap_output(text, "stderr");
        if (terminate) dap_respond(dap.end_request);
        dap_event("exited", {{"exitCode", status}});
        dap_event("terminated");
    }
    if (dap.end_request.is_object() && !terminate) {
        dap_respond(dap.end_request);
        return status;
    }
    // A termination signal ends the program at once: no wait for the editor.
    if (dap.end_by_disconnect || keyboard_pending_signal()) return status;
    // The editor answers terminated with disconnect, or closes the channel; a loaded machine
    // may take seconds to do either, and an adapter gone by then fails the editor's write. One
    // that does neither is given up on after DISCONNECT_WAIT_MS.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(DISCONNECT_WAIT_MS);
    while (std::chrono::steady_clock::now() < until) {
        Json m;
        ReadResult r = dap_read(&m, 100);
        if (r == READ_CLOSED) break;
        if (r == READ_MESSAGE && dap_text_member(m, "command") == "disconnect") {
            dap_respond(m);
            break;
        }
        if (r == READ_MESSAGE && dap_text_member(m, "type") == "request")
            dap_fail(m, "the session has ended");
    }
    return status;
}

}  // namespace

void dap_serve(bool running) {
    if (running) {
        while (serve_one(0)) {
        }
        return;
    }
    while (dap.action.kind == OP_NONE) serve_one(-1);
}

void dap_reset_state() {
    rpc_close(dap.wire.channel);
    dap = DapSession();
}

// What a DISPLAY the emulator carried out wrote on its screen reaches the console too.
static void display_shown(const char* text, size_t length) { dap_output(dap_display_text(text, length), "console"); }

const FrontEnd FRONT_END_DAP = {
    "dap",        CONSOLE_HEADLESS, false,         next_operation,        show_stop,
    show_message, ask,              trace_line,    between_lines,      breakpoint_reached,
    dap_window_opened, session_end,       HEADLESS_END_TEXTS, front_end_no_branch,
    display_shown,
};
