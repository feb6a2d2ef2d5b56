// The command-line parameters of the script: V0 gets the rest of the command tail exactly
// as typed, V1, V2, ... one argument each, and the variable after the last one the empty
// text. They are stored as typed, with no caret translation.
#include <cstring>

#include "api/api.h"
#include "debugger/engine/engine.h"

static const char* skip_blanks(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

static const char* skip_word(const char* p) {
    while (*p && *p != ' ' && *p != '\t') ++p;
    return p;
}

static void store(int number, const char* text) {
    size_t len = strlen(text);
    if (len > 4096) len = 4096;
    api_set_variable(text, static_cast<int16_t>(number), static_cast<int16_t>(len));
}

void pass_parameters() {
    const char* p = skip_blanks(command_tail);
    if (*p == '-' || *p == '/') p = skip_blanks(skip_word(p));
    p = skip_blanks(skip_word(p));
    store(0, p);
    int number = 1;
    for (int i = script_argument + 1; i < saved_argc && number < INT16_MAX; ++i) store(number++, saved_argv[i]);
    store(number, "");
}
