// The emulator's variables as the engine uses them: setting from a literal, resolving Vn, $n
// and V$n references, and borrowing scratch variables.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"

// Variables: the name of the last F2, the caret/escape translation that sets a variable from
// the language's control-character notation, and the lookup of Vn, $n and V$n references.

constexpr int VALUE_READ_SIZE = 201;   // values of up to 200 characters are read whole

uint8_t control_char_of(char c) {
    if (c == '@') return 0;
    if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c - 'A' + 1);
    if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 1);
    switch (c) {
    case '[': return 27;
    case '\\': return 28;
    case ']': return 29;
    case '^': return 30;
    case '_': return 31;
    default: return 127;
    }
}

bool read_setting(const char* name, char* out, size_t size, int16_t* full_length) {
    if (full_length) *full_length = 0;
    if (size == 0) return false;
    char command[64];
    snprintf(command, sizeof command, "LET V9=VALUE(%s)", name);
    SavedVariable kept;
    save_variable(9, &kept);
    bool read = api_execute(command) == 0 && read_variable_text(9, out, size, full_length) == 0;
    restore_variable(9, &kept);
    if (!read) out[0] = '\0';
    return read;
}

// The emulator's literal-escape character, or -1 when the setting is empty or cannot be had.
static int literal_escape() {
    char value[VALUE_READ_SIZE];
    int16_t length = 0;
    return read_setting("LITERAL-ESCAPE", value, sizeof value, &length) && length > 0
               ? static_cast<unsigned char>(value[0])
               : -1;
}

static bool text_variable(void*, int number, std::string* value) {
    char text[SAVED_VALUE_MAX];
    int16_t length = 0;
    if (number < 0 || number > INT16_MAX || read_variable_text(static_cast<int16_t>(number), text, sizeof text, &length) != 0)
        return false;
    value->assign(text, length < 0 ? 0 : std::min(static_cast<size_t>(length), sizeof text - 1));
    return true;
}

static int text_escape(void*) { return literal_escape(); }

TvlTextValues emulator_text_values() { return {text_variable, text_escape, nullptr}; }

// Translates `text` into `out` (which holds at least strlen(text) + 1 bytes); returns the
// number of bytes written. E is the escape character, -1 for none.
static size_t translate_literal(const char* text, int escape, char* out) {
    size_t n = 0;
    size_t len = strlen(text);
    auto is_escape = [escape](char ch) { return static_cast<unsigned char>(ch) == escape; };
    for (size_t i = 0; i < len; ++i) {
        char c = text[i];
        bool after_escape = i > 0 && is_escape(text[i - 1]);
        char next = text[i + 1];   // the terminator at the end
        if (c == '^') {
            if (after_escape || (next != '\0' && is_escape(next))) {
                out[n++] = '^';
            } else {
                uint8_t t = next != '\0' ? control_char_of(next) : 127;
                if (t != 127) {
                    out[n++] = static_cast<char>(t);
                    ++i;
                } else {
                    out[n++] = '^';
                }
            }
        } else if (is_escape(c)) {
            if (!after_escape && next != '^') out[n++] = 27;
        } else {
            out[n++] = c;
        }
    }
    out[n] = '\0';
    return n;
}

int16_t set_variable_literal(int16_t number, const char* text) {
    ensure_command_mode();
    int escape = literal_escape();
    char out[SAVED_VALUE_MAX];
    char in[SAVED_VALUE_MAX];
    size_t len = strnlen(text, sizeof in - 1);
    memcpy(in, text, len);
    in[len] = '\0';
    size_t n = translate_literal(in, escape, out);
    // The value ends at its first zero byte (a caret and an at sign end it there).
    int16_t r = api_set_variable(out, number, static_cast<int16_t>(strnlen(out, n)));
    if (r != 0) error_box_text("Error Setting Variable Value");
    return r;
}

static void upper_ascii(char* s) {
    for (; *s; ++s)
        if (*s >= 'a' && *s <= 'z') *s = static_cast<char>(*s - 'a' + 'A');
}

// The number a text of decimal digits names, or -1 when it is empty, holds anything else or
// names no variable a 16-bit number can reach.
static int32_t variable_number_of(const char* digits) {
    if (*digits == '\0') return -1;
    int32_t n = 0;
    for (const char* p = digits; *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        n = n * 10 + (*p - '0');
        if (n > INT16_MAX) return -1;
    }
    return n;
}

// Resolves an upper-case reference; the value (at most 80 characters) goes to `out`.
static int16_t resolve_upper(const char* ref, char* out, int16_t* full_length) {
    while (*ref == ' ') ++ref;
    if (*ref == '\0') return 1;
    char indirect[PATH_MAX_DOS];
    const char* digits = ref + 1;
    if (ref[0] == 'V' && ref[1] == '$') {
        if (resolve_upper(ref + 1, indirect, nullptr) != 0) return 1;
        digits = indirect;
    }
    int32_t number = variable_number_of(digits);
    if (number < 0) return 1;
    ensure_command_mode();
    char value[VALUE_READ_SIZE];
    int16_t length = 0;
    if (read_variable_text(static_cast<int16_t>(number), value, sizeof value, &length) != 0)
        return 1;
    size_t n = strnlen(value, 80);
    memcpy(out, value, n);
    out[n] = '\0';
    if (full_length) *full_length = length;
    return 0;
}

int16_t resolve_variable_length(const char* reference, char* out, int16_t* full_length) {
    out[0] = '\0';
    if (full_length) *full_length = 0;
    char* copy = static_cast<char*>(malloc(strlen(reference) + 1));
    if (!copy) exit_debugger("Not enough memory to duplicate string!");
    memcpy(copy, reference, strlen(reference) + 1);
    upper_ascii(copy);
    int16_t r = resolve_upper(copy, out, full_length);
    free(copy);
    return r;
}

int16_t resolve_variable(const char* reference, char* out) {
    return resolve_variable_length(reference, out, nullptr);
}

// Scratch variables: the debugger borrows V9 and V1 for the emulator's answers and gives
// their values back at once.
static int16_t clamp_length(int16_t length, size_t capacity) {
    if (length < 0) return 0;
    return static_cast<size_t>(length) > capacity ? static_cast<int16_t>(capacity) : length;
}

void save_variable(int16_t number, SavedVariable* saved) {
    int16_t length = 0;
    int16_t r = api_get_variable(saved->text, number, &length, sizeof saved->text);
    saved->valid = r == 0;
    saved->length = r == 0 ? clamp_length(length, sizeof saved->text) : 0;
}

void restore_variable(int16_t number, const SavedVariable* saved) {
    if (saved->valid) api_set_variable(saved->text, number, saved->length);
}

// Ends a value read into `out`: the text is the reported length cut to size - 1, and what of
// it did not come (a shorter answer than the count said) reads as NULs.
static void end_value(char* out, size_t size, int16_t r, int16_t length, uint16_t received) {
    size_t end = r == 0 ? static_cast<size_t>(clamp_length(length, size - 1)) : 0;
    if (received < end) memset(out + received, 0, end - received);
    out[end] = '\0';
}

int16_t read_variable_text(int16_t number, char* out, size_t size, int16_t* full_length) {
    int16_t length = 0;
    uint16_t received = 0;
    int16_t r = api_get_variable(out, number, &length, static_cast<uint16_t>(size - 1), &received);
    if (full_length) *full_length = r == 0 ? length : 0;
    end_value(out, size, r, length, received);
    return r;
}

void read_variable_texts(const int16_t* numbers, size_t count, char* out, size_t size, int16_t* results,
                         int16_t* full_lengths) {
    ApiVariableRead reads[INT21_BATCH_MAX];
    for (size_t done = 0; done < count; done += INT21_BATCH_MAX) {
        size_t n = count - done < INT21_BATCH_MAX ? count - done : INT21_BATCH_MAX;
        for (size_t i = 0; i < n; ++i)
            reads[i] = {numbers[done + i], out + (done + i) * size, static_cast<uint16_t>(size - 1), 0, 0, 0};
        api_get_variables(reads, n);
        for (size_t i = 0; i < n; ++i) {
            const ApiVariableRead& v = reads[i];
            results[done + i] = v.result;
            full_lengths[done + i] = v.result == 0 ? v.length : 0;
            end_value(v.buffer, size, v.result, v.length, v.received);
        }
    }
}
