// options: talvane's command line.
#pragma once
#include <span>
#include <string>

struct TalvaneOptions {
    bool opt_serve = false;           // /W: serve the API
    bool opt_foreground = false;      // stay attached instead of going resident
    bool opt_stop = false;            // --stop: end the resident copy
    bool opt_help = false;
    bool opt_show_version = false;
    bool opt_alternate_only = false;  // answer only function DEh
    std::string opt_socket;           // empty: the default path
    std::string opt_journal;
    int opt_variables = 100;
    char opt_version[4] = "450";      // bytes 4-6 of the version block
    char opt_product[3] = "01";       // bytes 1-2
    std::string opt_hot_key = "CTRL-]";
    int opt_queue_bytes = 2048;
    std::string opt_host = "builtin";
    std::string opt_term_type = "VT100"; // the initial TERMINAL-TYPE
    int opt_transfer_rate = 960;
    std::string opt_record;           // --record FILE: record the host link
    double opt_replay_speed = 1;      // --replay-speed N: pace of a replay host (0 = at once)
    bool opt_replay_exact = false;    // --replay-exact: compare what is sent byte for byte
};

// Parses argv into `options`; false with a message in `error` for a bad command line.
bool options_parse(int argc, char** argv, TalvaneOptions* options, std::string* error);

// One option of the command line: what the parser reads and --help shows.
struct TalvaneOption {
    const char* name;       // "--socket"
    const char* alias;      // another spelling ("-h"), or null
    const char* argument;   // the value's name ("PATH"), null for an option without one
    const char* help;       // lines separated by \n
    bool (*apply)(TalvaneOptions* options, const std::string& value, std::string* error);
};
// Every option, in the order --help lists them.
std::span<const TalvaneOption> talvane_options();

// The --help text.
std::string options_usage();
