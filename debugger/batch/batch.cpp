// The batch row of the front-end table (tvldebug --batch): the script runs to its end as the
// run operation runs it, with no terminal. Every line executed and every message box is one line on
// standard error in the compiler format (FILE:LINE: text, FILE:LINE: error: text), the text of
// each DISPLAY the emulator carries out one line on standard output, and the
// exit status tells the outcome: 0 the end, 1 a failed line ended the run (also the last
// line; the last line of standard error then says which), 2 no start.
#include <cstdio>

#include "debugger/batch/batch.h"
#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/engine/front_end.h"
#include "debugger/engine/operations.h"
#include "debugger/testrun/testrun.h"

namespace {

// The batch session's state (batch_reset_state gives it its defaults again).
struct BatchState {
    bool started = false;     // the main window is open: the run has begun
    bool failed = false;      // a line failed and ended the run
    bool step_failed = false; // an error box came during the line that ran last
    bool run_given = false;   // the run has been asked for
    char where_file[200] = "";   // the line that runs (the last one traced)
    int32_t where_line = 0;
    char failed_at[220] = "";    // FILE:LINE of the line whose error box came last
};
BatchState batch;

Operation next_operation() {
    if (!batch.run_given) {
        batch.run_given = true;
        return {OP_RUN};
    }
    // A run stops before the script's end only on a failed line: the session ends there.
    batch.failed = true;
    return {OP_STOP};
}

const char* label_of(MessageKind kind) {
    static constexpr char labels[][8] = {"error", "note", "warning", "note", "error"};
    return labels[kind];
}

void show_message(char* text, MessageKind kind) {
    if (kind == MESSAGE_ABORT) batch.failed = true;
    if (kind == MESSAGE_ERROR) batch.step_failed = true;
    if ((kind == MESSAGE_ERROR || kind == MESSAGE_ABORT) && batch.where_line > 0)
        snprintf(batch.failed_at, sizeof batch.failed_at, "%s:%d", batch.where_file, static_cast<int>(batch.where_line));
    if (kind == MESSAGE_WARNING && frame_count() > 0)
        fprintf(stderr, "%s: warning: %s\n", frame_at(frame_count() - 1).file_name, text);
    else if (batch.where_line > 0)
        fprintf(stderr, "%s:%d: %s: %s\n", batch.where_file, static_cast<int>(batch.where_line), label_of(kind), text);
    else
        fprintf(stderr, "tvldebug: %s: %s\n", label_of(kind), text);
    fflush(stderr);
}

KeyCode ask(const char* question, int16_t) {
    fprintf(stderr, "tvldebug: note: %s -- answered Enter (no terminal)\n", question);
    return ANSWER_PROCEED;
}

void trace_line() {
    batch.step_failed = false;
    write_trace_file();
    Frame f = frame_at(frame_count() - 1);
    char text[LINE_BUFFER_SIZE];
    current_line_text(f.line, text, LINE_READ_MAX);
    snprintf(batch.where_file, sizeof batch.where_file, "%s", f.file_name);
    batch.where_line = f.line + 1;
    stats_line_starts(current_window(), f.line);
    fprintf(stderr, "%s:%d: %s\n", batch.where_file, static_cast<int>(batch.where_line), text);
}

void window_opened() {
    batch.started = true;
    stats_window_opened(current_window());
}

int session_end(const char* message) {
    stats_end();
    if (!batch.started) return message[0] != '\0' ? 2 : 0;
    // A failed last line ends the script rather than stopping it: it still counts.
    if ((batch.failed || batch.step_failed) && batch.failed_at[0]) fprintf(stderr, "tvldebug: a line failed at %s\n", batch.failed_at);
    return batch.failed || batch.step_failed || message[0] != '\0' ? 1 : 0;
}

// The script's own output: each DISPLAY's text and a line end, at once (a log that takes
// both streams keeps them in order).
void display_shown(const char* text, size_t length) {
    fwrite(text, 1, length, stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

void reset_state() { batch = BatchState(); }

}  // namespace

const FrontEnd FRONT_END_BATCH = {
    "batch",           CONSOLE_HEADLESS, false,        next_operation,
    front_end_nothing, show_message,     ask,          trace_line,
    front_end_never,   front_end_always, window_opened, session_end,
    HEADLESS_END_TEXTS, stats_branch, reset_state, display_shown,
};
