// journal: one line per API request and per queued line run, in order, flushed as written
// (format in docs/protocol.md).
#pragma once
#include <string>

// Opens (appends to) the journal; false when the file cannot be opened.
bool journal_open(const char* path, std::string* error);
void journal_close();
// Writes one line (a newline is added). Does nothing without a journal.
void journal_line(const std::string& line);
// A text as the journal shows it: in double quotes with C-style escapes.
std::string journal_quote(const std::string& text);
