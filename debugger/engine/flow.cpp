// Control flow inside a script: the helpers the handlers share, GOTO, GOSUB and RETURN, ON,
// CONTINUE, STOP and the EXIT commands, and FOR.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/engine/words.h"
#include "debugger/screen/page.h"
#include "debugger/screen/screen.h"
#include "platform/dos.h"

// Word splitting, the substituted copy of the line and label lookup for the
// control-flow handlers.
void flow_substituted_line(char* out) {
    memset(out, 0, LINE_BUFFER_SIZE);
    snprintf(out, LINE_BUFFER_SIZE, "%s", line_buffer);
    substitute_variables(out, out);
    out[LINE_BUFFER_SIZE - 1] = '\0';
}

int flow_find_label(const char* name) {
    ScriptWindow& w = current_window();
    if (!w.label_array) return -1;
    for (int32_t i = 0; i <= w.last_label; ++i)
        if (strcasecmp(w.label_array[i].name, name) == 0) return static_cast<int>(i);
    return -1;
}

int16_t flow_fail(const char* text) {
    error_box_text(text);
    return RESULT_REPORTED;
}

int16_t flow_fail_open(const char* not_found) {
    return flow_fail(script_refusal()[0] ? script_refusal() : not_found);
}

int16_t flow_fail_with(const char* format, const char* name) {
    char text[LINE_BUFFER_SIZE];
    char cut[PATH_MAX_DOS];
    size_t n = strnlen(name, sizeof cut - 1);   // the name cut to 80 characters
    memcpy(cut, name, n);
    cut[n] = '\0';
    snprintf(text, sizeof text, format, cut);
    error_box(text);
    return RESULT_REPORTED;
}

int flow_target_label(const char* line, const char* keyword) {
    char text[LINE_BUFFER_SIZE];
    char target[LABEL_NAME_MAX + 1];   // labels are known by their first 16 characters
    if (!copy_word(line, 1, target, sizeof target)) {
        snprintf(text, sizeof text, "%s Without A Target Label!", keyword);
        flow_fail(text);
        return -1;
    }
    int label = flow_find_label(target);
    if (label < 0) {
        snprintf(text, sizeof text, "%s Target Label %s Not Found!", keyword, target);
        flow_fail(text);
    }
    return label;
}

FILE* flow_open_named_script(const char* line, char* found, const char* no_name,
                             const char* has_params, const char* not_found) {
    char name[LINE_BUFFER_SIZE];
    if (!copy_word(line, 1, name, sizeof name)) {
        flow_fail(no_name);
        return nullptr;
    }
    if (word_at(line, 2, nullptr)) {
        flow_fail(has_params);
        return nullptr;
    }
    FILE* stream = open_script(name, found);
    if (!stream) flow_fail_open(not_found);
    return stream;
}

// GOTO label -- a jump to the first label of the script with that name.
int16_t run_goto() {
    char line[LINE_BUFFER_SIZE];
    flow_substituted_line(line);
    int label = flow_target_label(line, "Goto");
    if (label < 0) return RESULT_REPORTED;
    // The step's own advance moves on to the first executable line after the label.
    current_window().exec_line = current_window().label_array[label].line;
    return RESULT_OK;
}

// GOSUB label [parameters] reopens the current script in a window of its own,
// starting after the label, and RETURN ends a level (or, in the main script, the session).
namespace {

constexpr int16_t KIND_GOSUB = 11;

// Shows the subroutine's page from its first executable line, with the cursor on it.
// exec_line is already on that line.
void place_at_subroutine() {
    ScriptWindow& w = current_window();
    w.page_top = w.exec_line;
    w.page_bottom = w.page_top + page_step(w);
    if (w.page_bottom > w.last_line) w.page_bottom = w.last_line;
    bool quiet_run = lift_quiet_suppression();
    follow_exec_line();
    if (quiet_run) resume_quiet_suppression();
    w.cursor_x = 1;
    w.cursor_y = static_cast<int16_t>(page_row_of(w, w.exec_line));
    w.cursor_line = page_line_at(w, w.cursor_y);
}

}  // namespace

int16_t run_gosub() {
    char line[LINE_BUFFER_SIZE];
    flow_substituted_line(line);
    int label = flow_target_label(line, "Gosub");
    if (label < 0) return RESULT_REPORTED;
    char label_text[LINE_BUFFER_SIZE];   // the title shows the label as written
    copy_word(line, 1, label_text, sizeof label_text);
    const char* params = after_word(line, 1);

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
    if (!only_separators(params)) store_parameters(params);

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
    session_end_box(END_SCRIPT);
    exit_debugger("");
}

// ON and CONTINUE (passed to the emulator, then handled here) and the ends of
// a debug session: STOP and EXIT / STEXIT / HARDEXIT.
int16_t run_on() {
    int16_t result = run_api_command();
    if (result == RESULT_OK) notice_box_text("This Command Will Be Executed When You Terminate Talvane");
    return result;
}

int16_t run_continue() {
    int16_t result = run_api_command();
    // The CONTINUE line and the next line that runs have their results passed over.
    if (result == RESULT_OK) continue_count = 2;
    return result;
}

int16_t run_stop() {
    session_end_box(END_SCRIPT);
    exit_debugger("");
}

int16_t run_exit() {
    session_end_box(END_EXIT);
    exit_debugger("");
}

// FOR variable IN pattern command -- runs the command once per matching file,
// with the variable holding the file's path (the pattern's drive and directory + name).
namespace {

// One matching file name; the list lives only while its FOR command runs.
struct ForFileNode {
    char* name;
    ForFileNode* next;
};

struct ForFileList {
    ForFileNode* head;
    ForFileNode* tail;
};

void release(ForFileList& list) {
    while (list.head) {
        ForFileNode* next = list.head->next;
        free(list.head->name);
        free(list.head);
        list.head = next;
    }
    list.tail = nullptr;
}

void append_name(const char* name, void* ctx) {
    auto* list = static_cast<ForFileList*>(ctx);
    auto* node = static_cast<ForFileNode*>(malloc(sizeof(ForFileNode)));
    char* copy = node ? strdup(name) : nullptr;
    if (!copy) {
        free(node);
        release(*list);
        exit_debugger("Unable To Allocate Memory For Linked List Member");
    }
    node->name = copy;
    node->next = nullptr;
    if (list->tail)
        list->tail->next = node;
    else
        list->head = node;
    list->tail = node;
}

// File paths are data: they are stored as they are, without the caret and escape-character
// translation of set_variable_literal, which would turn every backslash of a DOS path into
// ESC when the emulator's LITERAL-ESCAPE is the backslash.
void set_path_variable(int16_t number, const char* path) {
    ensure_command_mode();
    int16_t result = api_set_variable(path, number, static_cast<int16_t>(strlen(path)));
    if (result != 0) error_box_text("Error Setting Variable Value");
}

// The variable's number from its name: one leading V skipped, then decimal digits.
// -1 when there are none or the number does not fit.
int variable_number(const char* name) {
    const char* p = name;
    if (*p == 'V' || *p == 'v') ++p;
    if (!isdigit(static_cast<unsigned char>(*p))) return -1;
    long n = 0;
    for (; isdigit(static_cast<unsigned char>(*p)); ++p) {
        n = n * 10 + (*p - '0');
        if (n > INT16_MAX) return -1;
    }
    return static_cast<int>(n);
}

}  // namespace

int16_t run_for() {
    char line[LINE_BUFFER_SIZE];
    flow_substituted_line(line);
    char variable[LINE_BUFFER_SIZE];
    char pattern[LINE_BUFFER_SIZE];
    if (!copy_word(line, 1, variable, sizeof variable) || !word_at(line, 2, nullptr) ||
        !copy_word(line, 3, pattern, sizeof pattern)) {
        return flow_fail("Incomplete For Command -- Expected FOR Variable IN Pattern Command!");
    }
    // The command: everything after the character that ended the pattern.
    const char* command = after_word(line, 3);
    if (*command) ++command;
    char first[LINE_BUFFER_SIZE];
    if (!copy_word(command, 0, first, sizeof first) || first[0] == ';' || first[0] == ':') {
        return flow_fail("For Command Without A Command To Execute!");
    }

    char value[PATH_MAX_DOS + 1];
    if (resolve_variable(variable, value) != 0)
        return flow_fail_with("Bad Variable %s In For Command!", variable);
    int number = variable_number(variable);
    if (number < 0) {
        const char* digits = (variable[0] == 'V' || variable[0] == 'v') ? variable + 1 : variable;
        return flow_fail_with("Error Converting Variable %s - Shouldn't Happen!", digits);
    }

    ForFileList list = {nullptr, nullptr};
    if (dos_find_files(pattern, append_name, &list) == 0) {
        error_box_text("No Files Found Matching Specified Pattern - FOR Ignored");
        return RESULT_OK;
    }
    char dir[LINE_BUFFER_SIZE];
    dos_split_path(pattern, dir, sizeof dir, nullptr, 0);
    char saved_command[LINE_BUFFER_SIZE];
    snprintf(saved_command, sizeof saved_command, "%s", command);

    for (ForFileNode* node = list.head; node; node = node->next) {
        char path[LINE_BUFFER_SIZE];
        snprintf(path, sizeof path, "%s%s", dir, node->name);
        set_path_variable(static_cast<int16_t>(number), path);
        memset(line_buffer, 0, sizeof line_buffer);
        snprintf(line_buffer, sizeof line_buffer, "%s", saved_command);
        int16_t result = execute_line(0);
        if (result != RESULT_OK) {
            release(list);
            return result;
        }
    }
    release(list);
    return RESULT_OK;
}
