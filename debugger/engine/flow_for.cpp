// flow_for: FOR variable IN pattern command -- runs the command once per matching file,
// with the variable holding the file's path (the pattern's drive and directory + name).
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/engine/flow_words.h"
#include "debugger/screen/screen.h"
#include "platform/dos.h"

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
    if (!flow_word(line, 1, variable, sizeof variable) || !flow_word_at(line, 2, nullptr) ||
        !flow_word(line, 3, pattern, sizeof pattern)) {
        return flow_fail("Incomplete For Command -- Expected FOR Variable IN Pattern Command!");
    }
    // The command: everything after the character that ended the pattern.
    const char* command = flow_after_word(line, 3);
    if (*command) ++command;
    char first[LINE_BUFFER_SIZE];
    if (!flow_word(command, 0, first, sizeof first) || first[0] == ';' || first[0] == ':') {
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
