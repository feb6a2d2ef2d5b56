// words: splitting script lines into words at blanks, tabs and newlines.
#pragma once
#include <cstddef>

inline bool is_word_separator(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Copies the word that starts at or after `*pos` into `out` (bounded, terminated) and
// leaves `*pos` after it; returns false when no word is left.
bool next_word(const char** pos, char* out, size_t size);
