// tvl: the emulator's command-language interpreter, as the handlers of its commands see it.
//
// tvl_execute runs one line: it looks the first word up in the one command table
// (tvl_table.cpp) and calls the handler, which returns the line's error code. Handlers may
// block (WAIT, host reads, transfers); they take the emulator lock only around state access,
// so other clients are served meanwhile.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Error codes the interpreter answers with (docs/tvl.md).
constexpr int16_t TVL_OK = 0;
constexpr int16_t TVL_EOF = 2;
constexpr int16_t TVL_TIMEOUT = 3;
constexpr int16_t TVL_ABORTED = 5;
constexpr int16_t TVL_NO_LOCAL_FILE = 10;
constexpr int16_t TVL_DISK_ERROR = 13;
constexpr int16_t TVL_CANNOT_CREATE = 15;
constexpr int16_t TVL_HOST_NO_TRANSFER = 16;
constexpr int16_t TVL_LOCAL_EXISTS = 18;
constexpr int16_t TVL_UNEXPECTED = 19;
constexpr int16_t TVL_BAD_COMMAND = 160;
constexpr int16_t TVL_BAD_SYNTAX = 161;
constexpr int16_t TVL_EXEC_FAILED = 162;
constexpr int16_t TVL_BUSY = 256;

constexpr size_t TVL_LINE_MAX = 255;    // longest command line accepted
constexpr size_t TVL_VALUE_MAX = 255;   // longest variable value
constexpr size_t TVL_HOT_KEY_MAX = 19;  // longest HOT-KEY setting (what a client saves)
constexpr size_t TVL_TERM_TYPE_MAX = 40; // longest TERMINAL-TYPE (the telnet limit)

// Who runs a line: a client connection (id > 0), or the background queue worker (0).
struct TvlContext {
    int client;
    bool queued;
    const char* line;       // the whole line as received
    const char* args;       // the text after the keyword and the blanks that follow it
    char keyword[32];       // the keyword in upper case
};

using TvlHandler = int16_t (*)(TvlContext& ctx);

struct TvlCommand {
    const char* name;
    TvlHandler handler;
};

// Runs one line; returns its error code and records it as ERROR-CODE.
int16_t tvl_execute(const char* line, int client, bool queued);

// Looks a keyword up (without regard to case); null when the language has no such command.
const TvlCommand* tvl_find_command(const char* keyword);
// The one command table, ended by an entry with a null name (tvl_table.cpp).
const TvlCommand* tvl_command_table();
// ERROR-CODE: the code of the last line run, by a client or the queue.
int16_t tvl_error_code();
void tvl_set_error_code(int16_t code);

// Variables V0..V(n-1): count, read, write. False when the number is out of range.
int tvl_variable_count();
bool tvl_get_variable(int number, std::string* value);
bool tvl_set_variable(int number, const std::string& value);

// The first character at or after `p` that is not a blank (space or tab).
inline const char* tvl_skip_blanks(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

// Texts of the language: a 'quoted' or "quoted" literal, or a bare word. `*rest` moves past
// it and the blanks after it. False when a quote is not closed.
bool tvl_take_text(const char** rest, std::string* text);
// Takes the next blank-separated word (false when none).
bool tvl_take_word(const char** rest, std::string* word);
// The emulator's variables and LITERAL-ESCAPE, as the language's texts read them.
struct TvlTextValues;
const TvlTextValues& tvl_own_values();
// $n expansion (a dollar and one digit: the value of Vn; $$ gives one $).
std::string tvl_expand_dollars(const std::string& text);
// Caret notation: ^ and a letter (or @ [ \ ] ^ _) is that control character; the
// LITERAL-ESCAPE character before a caret makes it a plain caret.
std::string tvl_expand_carets(const std::string& text);
// Durations h:m:s, m:s or s (digits and colons only). False when it does not parse.
bool tvl_parse_duration(const std::string& word, int* seconds);

// Settings: name (upper case) to text value.
bool tvl_get_setting(const char* name, std::string* value);
// `client` > 0 is the client that asks (kept so that a client that dies in command mode
// gives HOT-KEY and EXITS-DISABLED back; see state_client_gone).
bool tvl_set_setting(const char* name, const std::string& value, int client = 0);
// A terminal type the TERMINAL-TYPE setting takes: 1 to 40 letters, digits and - / . +
bool tvl_terminal_type_ok(const std::string& value);
