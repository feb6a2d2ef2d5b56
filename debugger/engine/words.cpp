// Word splitting of script lines.
#include "debugger/engine/words.h"

bool next_word(const char** pos, char* out, size_t size) {
    const char* p = *pos;
    while (*p && is_word_separator(*p)) ++p;
    size_t n = 0;
    while (*p && !is_word_separator(*p)) {
        if (n + 1 < size) out[n++] = *p;
        ++p;
    }
    if (size > 0) out[n] = '\0';
    *pos = p;
    return n > 0;
}
