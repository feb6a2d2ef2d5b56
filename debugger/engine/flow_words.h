// flow_words: the small text helpers that the control-flow and DOS-side handlers share --
// words of a script line, the substituted copy of line_buffer, label lookup and the
// storing of invocation parameters.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Word separators of a script line: blank, tab, newline (and the carriage return of a line
// written with DOS line ends).
bool flow_is_blank(char c);
// Start of word `index` (0-based) of `text`, or null when there is none; its length in
// *length.
const char* flow_word_at(const char* text, int index, size_t* length);
// Word `index` copied into `out`, cut to size - 1 characters; false (and "") when absent.
bool flow_word(const char* text, int index, char* out, size_t size);
// The text after word `index`, starting with the character that ended it ("" at the end
// of the line or when the word is absent).
const char* flow_after_word(const char* text, int index);
// True when `text` holds nothing but separators.
bool flow_is_empty(const char* text);
// line_buffer copied into `out` (LINE_BUFFER_SIZE) with its variable references replaced.
void flow_substituted_line(char* out);
// Index of the first label of the current window whose name equals `name` (letter case
// ignored), or -1.
int flow_find_label(const char* name);
// error_box with `text` (or `format` with one name, cut to 80 characters); returns -1.
int16_t flow_fail(const char* text);
int16_t flow_fail_with(const char* format, const char* name);
// The label named by word 1 of `line` (cut to 16 characters): its index, or -1 after the
// message "<Keyword> Without A Target Label!" or "<Keyword> Target Label %s Not Found!".
int flow_target_label(const char* line, const char* keyword);
// Opens the script named by word 1 of `line`, which must be its last word; null after the
// matching message (no name, further words, not found). `found` gets LINE_BUFFER_SIZE.
FILE* flow_open_named_script(const char* line, char* found, const char* no_name,
                             const char* has_params, const char* not_found);
// V0 = the whole parameter text, V1 ... its words, and the variable after the last one
// written emptied.
void store_parameters(const char* text);
// Opens `stream` as a nested window over the current one, gives it `kind`, runs it until
// it finishes and closes it again. `prefix` starts its title (title rule).
int16_t run_nested_script(const char* prefix, const char* path, FILE* stream, int16_t kind);
