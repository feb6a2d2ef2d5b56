// Variable references in script lines: "$n" stands for the value of the emulator variable
// Vn (one digit), "$$n" for the text "$n" itself.
#include <cctype>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"

constexpr int VALUE_BUFFER = 82;
// A line whose substituted text begins with "$" again is substituted again; a value that
// reproduces itself would do so for ever, so the rounds are counted.
constexpr int DOLLAR_ROUNDS_MAX = 16;

void substitute_variables(const char* src, char* dst) {
    char work[LINE_BUFFER_SIZE];
    size_t n = 0;
    auto put = [&](char c) {
        if (n < sizeof work - 1) work[n++] = c;
    };
    for (const char* p = src; *p; ++p) {
        if (p[0] == '$' && p[1] == '$' && isdigit(static_cast<unsigned char>(p[2]))) {
            put('$');
            put(p[2]);
            p += 2;
        } else if (p[0] == '$' && isdigit(static_cast<unsigned char>(p[1]))) {
            ensure_command_mode();
            char value[VALUE_BUFFER];
            read_variable_text(static_cast<int16_t>(p[1] - '0'), value, sizeof value, nullptr);
            for (const char* v = value; *v; ++v) put(*v);
            p += 1;
        } else {
            put(*p);
        }
    }
    work[n] = '\0';
    memcpy(dst, work, n + 1);
}

int16_t reexecute_dollar_line() {
    static int rounds = 0;
    if (rounds >= DOLLAR_ROUNDS_MAX) {
        error_box_text("Variable Substitution Repeats Itself -- Line Not Executed!");
        return RESULT_REPORTED;
    }
    char copy[LINE_BUFFER_SIZE];
    memcpy(copy, line_buffer, sizeof copy);
    copy[sizeof copy - 1] = '\0';
    substitute_variables(copy, copy);
    memcpy(line_buffer, copy, sizeof line_buffer);
    ++rounds;
    int16_t r = execute_line(0);
    --rounds;
    return r;
}
