// options: parsing and checking talvane's command line.
#include "talvane/options.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "talvane/tvl.h"

static bool parse_int(const char* text, int low, int high, int* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (*end || v < low || v > high) return false;
    *out = static_cast<int>(v);
    return true;
}

static bool all_digits(const char* s, size_t n) {
    if (strlen(s) != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// --- the options: one row each, read by the parser and printed by --help ---------------

static bool set_flag(bool* field) { return *field = true; }

static bool opt_serve(TalvaneOptions* o, const std::string&, std::string*) { return set_flag(&o->opt_serve); }
static bool opt_foreground(TalvaneOptions* o, const std::string&, std::string*) { return set_flag(&o->opt_foreground); }
static bool opt_stop(TalvaneOptions* o, const std::string&, std::string*) { return set_flag(&o->opt_stop); }
static bool opt_help(TalvaneOptions* o, const std::string&, std::string*) { return set_flag(&o->opt_help); }
static bool opt_version(TalvaneOptions* o, const std::string&, std::string*) { return set_flag(&o->opt_show_version); }
static bool opt_alternate(TalvaneOptions* o, const std::string&, std::string*) { return set_flag(&o->opt_alternate_only); }
static bool opt_exact(TalvaneOptions* o, const std::string&, std::string*) { return set_flag(&o->opt_replay_exact); }

static bool opt_socket(TalvaneOptions* o, const std::string& value, std::string* error) {
    if (value.empty() || value.size() >= 108) {
        *error = "socket path must be 1 to 107 characters";
        return false;
    }
    o->opt_socket = value;
    return true;
}

static bool opt_journal(TalvaneOptions* o, const std::string& value, std::string* error) {
    if (value.empty()) {
        *error = "journal file name is empty";
        return false;
    }
    o->opt_journal = value;
    return true;
}

static bool opt_variables(TalvaneOptions* o, const std::string& value, std::string* error) {
    if (parse_int(value.c_str(), 1, 1000, &o->opt_variables)) return true;
    *error = "--variables wants a number from 1 to 1000, not '" + value + "'";
    return false;
}

static bool opt_api_version(TalvaneOptions* o, const std::string& value, std::string* error) {
    if (!all_digits(value.c_str(), 3)) {
        *error = "--api-version wants three digits (450 is version 4.50), not '" + value + "'";
        return false;
    }
    memcpy(o->opt_version, value.c_str(), 4);
    return true;
}

static bool opt_product(TalvaneOptions* o, const std::string& value, std::string* error) {
    if (value.size() != 2 || value[0] <= ' ' || value[1] <= ' ' || value[0] > '~' || value[1] > '~') {
        *error = "--product wants two printable characters, not '" + value + "'";
        return false;
    }
    memcpy(o->opt_product, value.c_str(), 3);
    return true;
}

static bool opt_hot_key(TalvaneOptions* o, const std::string& value, std::string* error) {
    if (value.empty() || value.size() > TVL_HOT_KEY_MAX) {
        *error = "--hot-key wants 1 to 19 characters";
        return false;
    }
    o->opt_hot_key = value;
    return true;
}

static bool opt_queue_bytes(TalvaneOptions* o, const std::string& value, std::string* error) {
    if (parse_int(value.c_str(), 16, 8192, &o->opt_queue_bytes)) return true;
    *error = "--queue-bytes wants a number from 16 to 8192, not '" + value + "'";
    return false;
}

static bool opt_host(TalvaneOptions* o, const std::string& value, std::string* error) {
    if (value.empty()) {
        *error = "--host wants builtin, exec:COMMAND, tcp:HOST:PORT or replay:FILE";
        return false;
    }
    o->opt_host = value;
    return true;
}

static bool opt_term_type(TalvaneOptions* o, const std::string& value, std::string* error) {
    if (!tvl_terminal_type_ok(value)) {
        *error = "--term-type wants 1 to 40 letters, digits and - / . +, not '" + value + "'";
        return false;
    }
    o->opt_term_type = value;
    for (char& c : o->opt_term_type) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return true;
}

static bool opt_record(TalvaneOptions* o, const std::string& value, std::string* error) {
    if (value.empty()) {
        *error = "recording file name is empty";
        return false;
    }
    o->opt_record = value;
    return true;
}

static bool opt_replay_speed(TalvaneOptions* o, const std::string& value, std::string* error) {
    char* end = nullptr;
    double speed = strtod(value.c_str(), &end);
    if (value.empty() || *end || !(speed >= 0 && speed <= 1000)) {
        *error = "--replay-speed wants a number from 0 to 1000 (1 as recorded, 0 at once), not '" + value + "'";
        return false;
    }
    o->opt_replay_speed = speed;
    return true;
}

static bool opt_transfer_rate(TalvaneOptions* o, const std::string& value, std::string* error) {
    if (parse_int(value.c_str(), 1, 1000000, &o->opt_transfer_rate)) return true;
    *error = "--transfer-rate wants bytes per second from 1 to 1000000, not '" + value + "'";
    return false;
}

static const TalvaneOption OPTIONS[] = {
    {"/W", "/w", nullptr, "serve the API (resident in the background unless\n--foreground)", opt_serve},
    {"--foreground", nullptr, nullptr, "stay attached to the terminal", opt_foreground},
    {"--stop", nullptr, nullptr, "end the resident copy that serves the socket", opt_stop},
    {"--socket", nullptr, "PATH",
     "socket path (default: $TALVANE_SOCKET, else\n"
     "$XDG_RUNTIME_DIR/talvane/api.sock, else\n/tmp/talvane-<uid>/api.sock)", opt_socket},
    {"--journal", nullptr, "FILE", "record every request and queued line in FILE", opt_journal},
    {"--variables", nullptr, "N", "number of variables V0.. (1-1000, default 100)", opt_variables},
    {"--api-version", nullptr, "NNN", "version digits of the version block (default 450)", opt_api_version},
    {"--product", nullptr, "CC", "product code of the version block (default 01)", opt_product},
    {"--hot-key", nullptr, "TEXT", "initial HOT-KEY (default CTRL-])", opt_hot_key},
    {"--queue-bytes", nullptr, "N", "background queue capacity in bytes (16-8192, default 2048)", opt_queue_bytes},
    {"--alternate-only", nullptr, nullptr, "answer only requests on the alternate function DEh", opt_alternate},
    {"--host", nullptr, "SPEC", "builtin, exec:COMMAND, tcp:HOST:PORT or replay:FILE\n(default builtin)", opt_host},
    {"--term-type", nullptr, "NAME", "terminal type the host is told (default VT100)", opt_term_type},
    {"--record", nullptr, "FILE", "record the host link in FILE (docs/recording.md)", opt_record},
    {"--replay-speed", nullptr, "N", "pace of a replay host: 1 as recorded (default), 2 twice as\nfast, 0 at once",
     opt_replay_speed},
    {"--replay-exact", nullptr, nullptr, "a replay host compares what is sent byte for byte", opt_exact},
    {"--transfer-rate", nullptr, "N", "bytes per second of simulated transfers (default 960)", opt_transfer_rate},
    {"--help", "-h", nullptr, "show this text", opt_help},
    {"--version", nullptr, nullptr, "show the program's version", opt_version},
};

std::span<const TalvaneOption> talvane_options() { return OPTIONS; }

std::string options_usage() {
    std::string out =
        "Usage: talvane [/W] [options]\n"
        "       talvane --stop [--socket PATH]\n"
        "\n"
        "The terminal emulator of the Talvane utilities: it keeps the host link, the\n"
        "variables and settings of the TVL language (man 7 tvl), and serves tvldebug,\n"
        "remrun and qsubmit over a Unix socket.\n"
        "\n";
    for (const TalvaneOption& row : OPTIONS) {
        std::string left = std::string("  ") + row.name + (row.argument ? std::string(" ") + row.argument : "");
        std::string help = row.help;
        for (size_t from = 0, line = 0;; ++line) {
            size_t end = help.find('\n', from);
            std::string part = help.substr(from, end == std::string::npos ? std::string::npos : end - from);
            std::string lead = line == 0 ? left : "";
            if (lead.size() < 21) lead.resize(21, ' ');
            else lead += " ";
            out += lead + part + "\n";
            if (end == std::string::npos) break;
            from = end + 1;
        }
    }
    return out;
}

bool options_parse(int argc, char** argv, TalvaneOptions* o, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool has_inline = false;
        size_t eq = arg.find('=');
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            has_inline = true;
        }
        const TalvaneOption* row = nullptr;
        for (const TalvaneOption& r : OPTIONS)
            if (arg == r.name || (r.alias && arg == r.alias)) row = &r;
        if (!row || (has_inline && arg[0] == '/')) {
            *error = "unknown option '" + std::string(argv[i]) + "'";
            return false;
        }
        if (!row->argument && has_inline) {
            *error = "option '" + arg + "' takes no value";
            return false;
        }
        if (row->argument && !has_inline) {
            if (i + 1 >= argc) {
                *error = "option '" + arg + "' needs a value";
                return false;
            }
            value = argv[++i];
        }
        if (!row->apply(o, value, error)) return false;
    }
    return true;
}
