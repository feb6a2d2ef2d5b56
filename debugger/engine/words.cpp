// Word splitting of script lines: the next word, a word by its index, the text after it.
#include "debugger/engine/words.h"

#include <cstring>

// Splits script lines without changing them. next_word moves a caller's cursor along the line,
// while word_at scans from the start for every index and serves copy_word and after_word.
// label_of_line finds the leading colon and leaves the bounded copy to label_name.
bool next_word(const char** pos, char* out, size_t size) {
    const char* p = *pos;
    while (*p && is_word_separator(*p)) ++p;
    size_t n = 0;
    while (*p && !is_word_separator(*p)) {
        // Characters that do not fit are dropped but still passed over, so the cursor never stops
        // inside a word: with size 4, "UNTIL" gives "UNT".
        if (n + 1 < size) out[n++] = *p;
        ++p;
    }
    if (size > 0) out[n] = '\0';
    *pos = p;
    return n > 0;
}

const char* word_at(const char* text, int index, size_t* length) {
    const char* p = text;
    for (int i = 0;; ++i) {
        while (*p && is_word_separator(*p)) ++p;
        if (!*p) return nullptr;
        const char* start = p;
        while (*p && !is_word_separator(*p)) ++p;
        if (i == index) {
            if (length) *length = static_cast<size_t>(p - start);
            return start;
        }
    }
}

bool copy_word(const char* text, int index, char* out, size_t size) {
    if (size == 0) return false;
    out[0] = '\0';
    size_t len = 0;
    const char* w = word_at(text, index, &len);
    if (!w) return false;
    if (len >= size) len = size - 1;
    memcpy(out, w, len);
    out[len] = '\0';
    return true;
}

const char* after_word(const char* text, int index) {
    size_t len = 0;
    const char* w = word_at(text, index, &len);
    return w ? w + len : "";
}

bool only_separators(const char* text) {
    for (; *text; ++text)
        if (!is_word_separator(*text)) return false;
    return true;
}

void label_name(const char* colon, size_t length, char* name, size_t size) {
    size_t n = 0;
    // The length test comes first so that nothing past the text is read: ":AB" with length 3 stops
    // at n = 2.
    while (n + 1 < length && !is_word_separator(colon[n + 1]) && n + 1 < size) {
        name[n] = colon[n + 1];
        ++n;
    }
    name[n] = '\0';
}

bool label_of_line(const char* line, char* name, size_t size) {
    while (is_word_separator(*line)) ++line;
    // A lone ":" still counts as a label, with an empty name.
    if (*line != ':') return false;
    label_name(line, strlen(line), name, size);
    return true;
}
