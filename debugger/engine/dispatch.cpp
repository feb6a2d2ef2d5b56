// Line dispatch: classifying a line at load time (mode 1) and executing it (mode 0) by the
// handler of its first word's keyword.
#include <cstdio>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/engine/timeouts.h"
#include "debugger/engine/words.h"
#include "debugger/screen/screen.h"

char line_buffer[LINE_BUFFER_SIZE];
int16_t continue_count = 0;

// A line that executes nothing: the step routine's advance lands on the next executable line.
static int16_t pass_over() {
    skip_nonexecutable();
    current_window().exec_line -= 1;
    return RESULT_OK;
}

// A first word that is no keyword: a script of that name is invoked, else the session ends.
static int16_t invoke_or_end(const char* word) {
    char name[LINE_BUFFER_SIZE];
    substitute_variables(word, name);
    char found[PATH_MAX_DOS];
    FILE* script = open_script(name, found);
    if (script) {
        fclose(script);
        return run_implicit_invoke();
    }
    char text[LINE_BUFFER_SIZE + 60];
    snprintf(text, sizeof text, "Bad Command %s Found! -- Debug Session Terminated!", name);
    error_box(text);
    exit_debugger("");
}

int16_t execute_line(int16_t mode) {
    line_buffer[LINE_BUFFER_SIZE - 1] = '\0';
    for (int i = 0; i < 81 && line_buffer[i]; ++i)
        if (line_buffer[i] == '\n') {
            line_buffer[i] = '\0';
            break;
        }
    char word[LINE_BUFFER_SIZE];
    const char* rest = line_buffer;
    if (!next_word(&rest, word, sizeof word)) return mode == 1 ? int16_t{CLASS_NONE} : pass_over();

    if (const CommandEntry* entry = find_command(word)) {
        if (mode == 0) return entry->handler();
        if (entry->command_class == CLASS_ENDIF) ++endif_count;
        if (entry->command_class == CLASS_IF) ++if_count;
        if (!has_timeout(entry->command_class, rest)) no_timeout_found = 1;
        return entry->command_class;
    }
    if (word[0] == '$') return mode == 1 ? int16_t{CLASS_DOLLAR} : reexecute_dollar_line();
    if (word[0] == ':' || word[0] == ';') return mode == 1 ? int16_t{CLASS_NONE} : pass_over();
    if (mode == 1) return CLASS_CALL;
    return invoke_or_end(word);
}
