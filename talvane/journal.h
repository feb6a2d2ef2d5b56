// journal: one line per API request and per queued line run, in the order they took
// effect (format in docs/protocol.md). Each thread adds its lines to its own buffer, with
// a number that gives their order; they are collected and written in batches: at most
// JOURNAL_FLUSH_MS after the first line of a batch, at once when one thread's lines grow
// large, and at a clean stop. A crash can lose the lines of the last JOURNAL_FLUSH_MS.
#pragma once
#include <atomic>
#include <cstddef>
#include <string>

constexpr int JOURNAL_FLUSH_MS = 5;
constexpr size_t JOURNAL_BATCH_MAX = 64 * 1024;

// Opens (appends to) the journal; false when the file cannot be opened.
bool journal_open(const char* path, std::string* error);
// Writes what is pending, then closes.
void journal_close();
// Writes what is pending now.
void journal_flush();
// True while a journal is open: callers build their lines only then.
bool journal_enabled();
// Adds one line (a newline is added). Does nothing without a journal.
void journal_line(const std::string& line);
// A text as the journal shows it: in double quotes with C-style escapes.
std::string journal_quote(const std::string& text);
