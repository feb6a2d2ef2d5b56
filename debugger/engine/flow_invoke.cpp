// flow_invoke: entering another script -- CALL and the implicit invocation (a first word
// that names a script, with parameters) and INVOKE / X (no parameters).
#include <cstdio>
#include <cstring>

#include "debugger/engine/engine.h"
#include "debugger/engine/flow_words.h"
#include "debugger/screen/screen.h"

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
    while (*p && flow_is_blank(*p)) ++p;
    while (*p && !flow_is_blank(*p)) ++p;
    memmove(line_buffer, p, strlen(p) + 1);
    return run_implicit_invoke();
}

int16_t run_implicit_invoke() {
    char line[LINE_BUFFER_SIZE];
    flow_substituted_line(line);
    char name[LINE_BUFFER_SIZE];
    if (!flow_word(line, 0, name, sizeof name)) return flow_fail("No Filename To Invoke Given!");
    const char* params = flow_after_word(line, 0);
    char found[LINE_BUFFER_SIZE];
    FILE* stream = open_script(name, found);
    if (!stream) return flow_fail("Invoke File Not Found!");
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
