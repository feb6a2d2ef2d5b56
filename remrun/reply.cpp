// reply: the loop that passes typed keys to the host and prints the host's lines until the
// host shows its prompt (a colon line ended by DC1).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/api.h"
#include "remrun/remrun.h"

constexpr char HOST_PROMPT_END = 0x11;   // DC1

// Reads Vn into `buf` (NUL-terminated); returns the length kept.
static size_t read_variable(int16_t number, char* buf, size_t size) {
    int16_t length = 0;
    memset(buf, 0, size);
    if (api_get_variable(buf, number, &length, static_cast<uint16_t>(size - 1)) != 0) length = 0;
    size_t n = length < 0 ? 0 : static_cast<size_t>(length);
    if (n > size - 1) n = size - 1;
    buf[n] = '\0';
    return n;
}

static bool is_prompt(const char* line, size_t length, char ended_by) {
    size_t i = 0;
    while (i < length && line[i] == '\n') ++i;
    return i < length && line[i] == ':' && ended_by == HOST_PROMPT_END;
}

[[noreturn]] void remrun_reply_loop() {
    bool first_line = true;
    // Raised when the host reports an error or a warning; the exit status is 1 regardless.
    bool host_complained = false;
    char line[REMRUN_LINE_MAX + 1];
    char ended[8];
    api_execute("let v7=''");
    for (;;) {
        char key;
        if (remrun_key_waiting(&key)) {
            char one[2] = {key, '\0'};
            api_set_variable(one, 3, 1);
            api_execute("transmit '$3'");
        }
        api_execute("readhost 0:0:10 v2 until '^m^q' terminator v7");
        if (api_host_responded() <= 0) remrun_fail("No response from host");
        size_t length = read_variable(2, line, sizeof line);
        read_variable(7, ended, sizeof ended);
        if (is_prompt(line, length, ended[0])) {
            (void)host_complained;
            api_leave_command_mode();
            remrun_keys_end();
            exit(1);
        }
        length = read_variable(2, line, sizeof line);
        const char* text = line;
        if (first_line) {
            first_line = false;
            if (length > 0 && text[0] == '\n') {
                ++text;
                --length;
            }
        }
        fwrite(text, 1, length, stdout);
        fflush(stdout);
        if (strstr(text, "(CIERR") || strstr(text, "(CIWARN")) host_complained = true;
    }
}
