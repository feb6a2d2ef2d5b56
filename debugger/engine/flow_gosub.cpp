// flow_gosub: GOSUB label [parameters] reopens the current script in a window of its own,
// starting after the label, and RETURN ends a level (or, in the main script, the session).
#include <cstdio>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/engine/flow_words.h"
#include "debugger/screen/screen.h"

namespace {

constexpr int16_t KIND_GOSUB = 11;

// Shows the subroutine's page from its first executable line, with the cursor on it.
// exec_line is already on that line.
void place_at_subroutine() {
    ScriptWindow& w = current_window();
    w.page_top = w.exec_line;
    w.page_bottom = w.page_top + w.height - 3;
    if (w.page_bottom > w.last_line) w.page_bottom = w.last_line;
    int16_t saved = suppress_redraw;
    if (quiet_mode && suppress_redraw) suppress_redraw = 0;
    follow_exec_line();
    suppress_redraw = saved;
    w.cursor_x = 1;
    w.cursor_y = static_cast<int16_t>(w.exec_line - w.page_top + 2);
    w.cursor_line = w.page_top + w.cursor_y - 2;
}

}  // namespace

int16_t run_gosub() {
    char line[LINE_BUFFER_SIZE];
    flow_substituted_line(line);
    int label = flow_target_label(line, "Gosub");
    if (label < 0) return RESULT_REPORTED;
    char label_text[LINE_BUFFER_SIZE];   // the title shows the label as written
    flow_word(line, 1, label_text, sizeof label_text);
    const char* params = flow_after_word(line, 1);

    ScriptWindow& caller = current_window();
    int32_t label_line = caller.label_array[label].line;
    char file_name[sizeof caller.file_name];
    snprintf(file_name, sizeof file_name, "%s", caller.file_name);
    int top = caller.top + 1;

    // Reopened before the parameters are stored, so that a failure changes nothing.
    char found[sizeof caller.file_name];
    snprintf(found, sizeof found, "%s", file_name);
    FILE* stream = open_script(found, found);
    if (!stream) return flow_fail_with("Gosub Cannot Reopen Script %s!", file_name);
    if (!flow_is_empty(params)) store_parameters(params);

    char title[sizeof caller.title];
    snprintf(title, sizeof title, "GOSUB %.190s", label_text);
    open_window(title, file_name, stream, 1, top, 80, 25, 1, 1);
    current_window().invoke_kind = KIND_GOSUB;
    ScriptWindow& sub = current_window();
    sub.exec_line = label_line + 1;
    skip_nonexecutable();
    if (sub.exec_line > sub.last_line) {
        // Nothing executable after the label: the subroutine returns at once.
        close_window();
        return RESULT_OK;
    }
    place_at_subroutine();
    int16_t result = run_level();
    close_window();
    return result;
}

int16_t run_return() {
    if (current_window().invoke_kind != 0) return RESULT_LEVEL_DONE;
    error_box_text("End Of Debug Session -- Any Key Returns To DOS");
    exit_debugger("");
}
