// flow_words: word splitting, the substituted copy of the line and label lookup for the
// control-flow handlers.
#include "debugger/engine/flow_words.h"

#include <cstring>
#include <strings.h>

#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"

// Splits a script line into blank-separated words, finds labels and reports errors for the
// control-flow handlers. A handler takes a substituted copy of line_buffer, then picks words from
// it by zero-based index, the keyword being word 0. Word lookups return pointers into the caller's
// text, which must outlive them. Helpers that fail with -1 or null have already shown their
// message, so the handler just returns RESULT_REPORTED.
bool flow_is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Gives null when the text ends before the wanted word. For "GOTO abc" and index 1 it returns the
// address of the a, with length 3.
const char* flow_word_at(const char* text, int index, size_t* length) {
    const char* p = text;
    for (int i = 0;; ++i) {
        while (*p && flow_is_blank(*p)) ++p;
        if (!*p) return nullptr;
        const char* start = p;
        while (*p && !flow_is_blank(*p)) ++p;
        if (i == index) {
            if (length) *length = static_cast<size_t>(p - start);
            return start;
        }
    }
}

bool flow_word(const char* text, int index, char* out, size_t size) {
    if (size == 0) return false;
    out[0] = '\0';
    size_t len = 0;
    const char* w = flow_word_at(text, index, &len);
    if (!w) return false;
    // A word too long is cut but still counts as found: 20 characters in a 17-byte buffer leave
    // 16.
    if (len >= size) len = size - 1;
    memcpy(out, w, len);
    out[len] = '\0';
    return true;
}

// The result starts at the separator itself: "GOSUB sub a b" with index 1 gives " a b".
const char* flow_after_word(const char* text, int index) {
    size_t len = 0;
    const char* w = flow_word_at(text, index, &len);
    return w ? w + len : "";
}

bool flow_is_empty(const char* text) {
    for (; *text; ++text)
        if (!flow_is_blank(*text)) return false;
    return true;
}

void flow_substituted_line(char* out) {
    memset(out, 0, LINE_BUFFER_SIZE);
    snprintf(out, LINE_BUFFER_SIZE, "%s", line_buffer);
    substitute_variables(out, out);
    out[LINE_BUFFER_SIZE - 1] = '\0';
}

int flow_find_label(const char* name) {
    ScriptWindow& w = current_window();
    if (!w.label_array) return -1;
    // last_label is an index, hence the inclusive bound; among duplicate names the first wins.
    for (int32_t i = 0; i <= w.last_label; ++i)
        if (strcasecmp(w.label_array[i].name, name) == 0) return static_cast<int>(i);
    return -1;
}

int16_t flow_fail(const char* text) {
    error_box_text(text);
    return RESULT_REPORTED;
}

// format must take exactly one string argument.
int16_t flow_fail_with(const char* format, const char* name) {
    char text[LINE_BUFFER_SIZE];
    char cut[PATH_MAX_DOS];
    snprintf(cut, sizeof cut, "%s", name);
    snprintf(text, sizeof text, format, cut);
    error_box(text);
    return RESULT_REPORTED;
}

int flow_target_label(const char* line, const char* keyword) {
    char text[LINE_BUFFER_SIZE];
    char target[LABEL_NAME_MAX + 1];   // labels are known by their first 16 characters
    if (!flow_word(line, 1, target, sizeof target)) {
        snprintf(text, sizeof text, "%s Without A Target Label!", keyword);
        flow_fail(text);
        return -1;
    }
    int label = flow_find_label(target);
    if (label < 0) {
        snprintf(text, sizeof text, "%s Target Label %s Not Found!", keyword, target);
        flow_fail(text);
    }
    return label;
}

FILE* flow_open_named_script(const char* line, char* found, const char* no_name,
                             const char* has_params, const char* not_found) {
    char name[LINE_BUFFER_SIZE];
    if (!flow_word(line, 1, name, sizeof name)) {
        flow_fail(no_name);
        return nullptr;
    }
    // Checked before opening, so a refusal leaves no stream to close.
    if (flow_word_at(line, 2, nullptr)) {
        flow_fail(has_params);
        return nullptr;
    }
    FILE* stream = open_script(name, found);
    if (!stream) flow_fail(not_found);
    return stream;
}
