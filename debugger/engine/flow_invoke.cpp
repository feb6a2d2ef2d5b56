// Entering another script: CALL, the implicit invocation, INVOKE and CHAIN, and how their
// parameters reach V0, V1, ...
#include <cctype>
#include <cstdio>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/engine/words.h"
#include "debugger/screen/screen.h"

// Entering another script -- CALL and the implicit invocation (a first word
// that names a script, with parameters) and INVOKE / X (no parameters).
namespace {

constexpr int16_t KIND_IMPLICIT = 8;
constexpr int16_t KIND_EXPLICIT = 9;

}  // namespace

int16_t run_nested_script(const char* prefix, const char* path, FILE* stream, int16_t kind) {
    char title[sizeof current_window().title];
    make_title(prefix, path, title, sizeof title);
    int top = current_window().top + 1;
    open_window(title, path, stream, 1, top, 80, 25, 1, 0);
    current_window().invoke_kind = kind;
    run_level();
    close_window();
    return RESULT_OK;
}

int16_t run_call() {
    // Drop everything up to the keyword's last letter; the rest is "script [parameters]".
    char* p = line_buffer;
    while (*p && is_word_separator(*p)) ++p;
    while (*p && !is_word_separator(*p)) ++p;
    memmove(line_buffer, p, strlen(p) + 1);
    return run_implicit_invoke();
}

int16_t run_implicit_invoke() {
    char line[LINE_BUFFER_SIZE];
    flow_substituted_line(line);
    char name[LINE_BUFFER_SIZE];
    if (!copy_word(line, 0, name, sizeof name)) return flow_fail("No Filename To Invoke Given!");
    const char* params = after_word(line, 0);
    char found[LINE_BUFFER_SIZE];
    FILE* stream = open_script(name, found);
    if (!stream) return flow_fail_open("Invoke File Not Found!");
    store_parameters(params);
    return run_nested_script("IMPLICIT INVOKE ", found, stream, KIND_IMPLICIT);
}

int16_t run_invoke() {
    char line[LINE_BUFFER_SIZE];
    flow_substituted_line(line);
    char found[LINE_BUFFER_SIZE];
    FILE* stream = flow_open_named_script(line, found, "No Filename To Invoke Given!",
                                          "Explicit Invoke Cannot Take Parameters!",
                                          "Invoke File Not Found!");
    if (!stream) return RESULT_REPORTED;
    return run_nested_script("EXPLICIT INVOKE ", found, stream, KIND_EXPLICIT);
}

// CHAIN / C script -- the current window is closed and the chained script
// opens in its place, at the same level, top and kind.
int16_t run_chain() {
    // Upper case before substitution: substituted values keep their case.
    char line[LINE_BUFFER_SIZE] = {};
    snprintf(line, sizeof line, "%s", line_buffer);
    for (char* p = line; *p; ++p) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    substitute_variables(line, line);
    line[LINE_BUFFER_SIZE - 1] = '\0';

    char found[LINE_BUFFER_SIZE];
    FILE* stream = flow_open_named_script(line, found, "No Filename To Chain Given!",
                                          "Chain Cannot Take Parameters!", "Chain File Not Found");
    if (!stream) return RESULT_REPORTED;
    int16_t kind = current_window().invoke_kind;
    int top = current_window().top;
    close_window();

    char title[sizeof current_window().title];
    make_title("CHAIN ", found, title, sizeof title);
    open_window(title, found, stream, 1, top, 80, 25, 1, 0);
    current_window().invoke_kind = kind;
    run_level();
    close_window();
    return RESULT_OK;
}

// How an invocation's parameters reach the emulator's variables V0, V1, ...
void store_parameters(const char* text) {
    // V0 keeps the text as written, with the blank it begins with.
    set_variable_literal(0, text);
    int16_t number = 1;
    char word[LINE_BUFFER_SIZE];
    // The emulator refuses numbers beyond its count and the setter reports each refusal;
    // the int16 bound only keeps the counter from wrapping.
    while (number < INT16_MAX && copy_word(text, number - 1, word, sizeof word)) {
        set_variable_literal(number, word);
        ++number;
    }
    set_variable_literal(number, "");
}
