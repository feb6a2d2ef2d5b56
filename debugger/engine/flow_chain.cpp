// flow_chain: CHAIN / C script -- the current window is closed and the chained script
// opens in its place, at the same level, top and kind.
#include <cctype>
#include <cstdio>

#include "debugger/engine/engine.h"
#include "debugger/engine/flow_words.h"
#include "debugger/screen/screen.h"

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
