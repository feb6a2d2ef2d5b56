// words: splitting script lines into words. Words are separated by blanks, tabs and
// newlines; every other character (a carriage return too) belongs to a word.
#pragma once
#include <cstddef>

constexpr char WORD_SEPARATORS[] = " \t\n";
inline bool is_word_separator(char c) { return c == ' ' || c == '\t' || c == '\n'; }
static_assert(sizeof WORD_SEPARATORS == 4 && WORD_SEPARATORS[0] == ' ' && WORD_SEPARATORS[1] == '\t' &&
              WORD_SEPARATORS[2] == '\n', "is_word_separator tests these three");

// Copies the word that starts at or after `*pos` into `out` (bounded, terminated) and
// leaves `*pos` after it; returns false when no word is left.
bool next_word(const char** pos, char* out, size_t size);
// Start of word `index` (0-based) of `text`, or null when there is none; its length in
// *length.
const char* word_at(const char* text, int index, size_t* length);
// Word `index` copied into `out`, cut to size - 1 characters; false (and "") when absent.
bool copy_word(const char* text, int index, char* out, size_t size);
// The text after word `index`, starting with the character that ended it ("" at the end
// of the line or when the word is absent).
const char* after_word(const char* text, int index);
// True when `text` holds nothing but separators.
bool only_separators(const char* text);
// The name of the label whose word starts at `colon` (its ":"), within `length` characters
// of text: at most size - 1 characters (size > 0) after the colon, up to a separator.
void label_name(const char* colon, size_t length, char* name, size_t size);
// The label that a (terminated) script line defines: true when its first word begins with
// ":", and then `name` gets its name as label_name gives it.
bool label_of_line(const char* line, char* name, size_t size);
