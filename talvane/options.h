// options: talvane's command line, one row an option.
#pragma once
#include <climits>
#include <span>
#include <string>

#include "talvane/tvl.h"

// What an option's value is: FLAG takes none; INT and REAL are numbers from `low` to `high`;
// TEXT is `low` to `high` characters; CHARS exactly `high` characters in a fixed field.
// Every row: the field, kind, name, another spelling, the value's name, limits, default,
// a further check of the text (or none), the error for a value refused and the help text.
// In the error and the help, {name}, {low}, {high}, {default} and {value} stand for the
// row's own values; \n in the help starts a new line.
#define TALVANE_OPTION_LIST(X)                                                                  \
    X(opt_serve, FLAG, "/W", "/w", nullptr, 0, 0, false, none, nullptr,                          \
      "serve the API (resident in the background unless\n--foreground)")                           \
    X(opt_foreground, FLAG, "--foreground", nullptr, nullptr, 0, 0, false, none, nullptr,        \
      "stay attached to the terminal")                                                           \
    X(opt_ready_fd, INT, "--ready-fd", nullptr, "N", 0, 1048575, -1, none,                       \
      "{name} wants a descriptor number from {low} to {high}, not '{value}'",                    \
      "write a newline to descriptor N and close it once the\nsocket serves (a starter waits for it)") \
    X(opt_stop, FLAG, "--stop", nullptr, nullptr, 0, 0, false, none, nullptr,                    \
      "end the resident copy that serves the socket")                                            \
    X(opt_status, FLAG, "--status", nullptr, nullptr, 0, 0, false, none, nullptr,                \
      "whether one serves the socket, and its queue's file")                                     \
    X(opt_socket, TEXT, "--socket", nullptr, "PATH", 1, 107, "", none,                           \
      "socket path must be {low} to {high} characters",                                          \
      "socket path (default: $TALVANE_SOCKET, else\n"                                            \
      "$XDG_RUNTIME_DIR/talvane/api.sock, else\n/tmp/talvane-<uid>/api.sock)")                   \
    X(opt_journal, TEXT, "--journal", nullptr, "FILE", 1, INT_MAX, "", none,                     \
      "journal file name is empty", "record every request and queued line in FILE")              \
    X(opt_variables, INT, "--variables", nullptr, "N", 1, 1000, 100, none,                       \
      "{name} wants a number from {low} to {high}, not '{value}'",                               \
      "number of variables V0.. ({low}-{high}, default {default})")                              \
    X(opt_version, CHARS, "--api-version", nullptr, "NNN", 3, 3, "450", digits,                  \
      "{name} wants three digits (450 is version 4.50), not '{value}'",                          \
      "version digits of the version block (default {default})")                                 \
    X(opt_product, CHARS, "--product", nullptr, "CC", 2, 2, "01", printable,                     \
      "{name} wants two printable characters, not '{value}'",                                    \
      "product code of the version block (default {default})")                                   \
    X(opt_hot_key, TEXT, "--hot-key", nullptr, "TEXT", 1, TVL_HOT_KEY_MAX, "CTRL-]", none,       \
      "{name} wants {low} to {high} characters", "initial HOT-KEY (default {default})")          \
    X(opt_queue_bytes, INT, "--queue-bytes", nullptr, "N", 16, 8192, 2048, none,                 \
      "{name} wants a number from {low} to {high}, not '{value}'",                               \
      "background queue capacity in bytes ({low}-{high}, default {default})")                    \
    X(opt_alternate_only, FLAG, "--alternate-only", nullptr, nullptr, 0, 0, false, none, nullptr, \
      "answer only requests on the alternate function DEh")                                      \
    X(opt_host, TEXT, "--host", nullptr, "SPEC", 1, INT_MAX, "builtin", none,                    \
      "{name} wants builtin, exec:COMMAND, tcp:HOST:PORT or replay:FILE",                        \
      "builtin, exec:COMMAND, tcp:HOST:PORT or replay:FILE\n(default {default})")                \
    X(opt_term_type, TEXT, "--term-type", nullptr, "NAME", 0, INT_MAX, "VT100", terminal_type,   \
      "{name} wants 1 to 40 letters, digits and - / . +, not '{value}'",                         \
      "terminal type the host is told (default {default})")                                      \
    X(opt_record, TEXT, "--record", nullptr, "FILE", 1, INT_MAX, "", none,                       \
      "recording file name is empty", "record the host link in FILE (docs/recording.md)")        \
    X(opt_replay_speed, REAL, "--replay-speed", nullptr, "N", 0, 1000, 1, none,                  \
      "{name} wants a number from {low} to {high} (1 as recorded, 0 at once), not '{value}'",    \
      "pace of a replay host: 1 as recorded (default), 2 twice as\nfast, 0 at once")             \
    X(opt_replay_exact, FLAG, "--replay-exact", nullptr, nullptr, 0, 0, false, none, nullptr,    \
      "a replay host compares what is sent byte for byte")                                       \
    X(opt_transfer_rate, INT, "--transfer-rate", nullptr, "N", 1, 1000000, 960, none,            \
      "{name} wants bytes per second from {low} to {high}, not '{value}'",                       \
      "bytes per second of simulated transfers (default {default})")                             \
    X(opt_help, FLAG, "--help", "-h", nullptr, 0, 0, false, none, nullptr, "show this text")     \
    X(opt_show_version, FLAG, "--version", nullptr, nullptr, 0, 0, false, none, nullptr,         \
      "show the program's version")

#define TALVANE_OPTION_FLAG(field, high, value) bool field = value;
#define TALVANE_OPTION_INT(field, high, value) int field = value;
#define TALVANE_OPTION_REAL(field, high, value) double field = value;
#define TALVANE_OPTION_TEXT(field, high, value) std::string field = value;
#define TALVANE_OPTION_CHARS(field, high, value) char field[(high) + 1] = value;

// The settings of the command line, each with its row's default.
struct TalvaneOptions {
#define TALVANE_OPTION_FIELD(field, kind, name, alias, argument, low, high, value, check, error, help) \
    TALVANE_OPTION_##kind(field, high, value)
    TALVANE_OPTION_LIST(TALVANE_OPTION_FIELD)
#undef TALVANE_OPTION_FIELD
};

enum TalvaneOptionKind { OPTION_FLAG, OPTION_INT, OPTION_REAL, OPTION_TEXT, OPTION_CHARS };

// One option of the command line: what the parser reads and --help shows.
struct TalvaneOption {
    const char* name;       // "--socket"
    const char* alias;      // another spelling ("-h"), or null
    const char* argument;   // the value's name ("PATH"), null for an option without one
    TalvaneOptionKind kind;
    long long low, high;
    const char* default_text;  // as --help shows it
    bool (*check)(std::string* value);  // may also normalise the value; null: none
    const char* error;      // the message for a value refused (placeholders as above)
    const char* help;       // lines separated by \n (placeholders as above)
    void* (*field)(TalvaneOptions* options);  // where the value goes
};
// Every option, in the order --help lists them.
std::span<const TalvaneOption> talvane_options();

// Parses argv into `options`; false with a message in `error` for a bad command line.
bool options_parse(int argc, char** argv, TalvaneOptions* options, std::string* error);

// The --help text.
std::string options_usage();
