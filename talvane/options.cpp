// options: parsing and checking talvane's command line.
#include "talvane/options.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "talvane/tvl.h"

const char* options_usage() {
    return "Usage: talvane [/W] [options]\n"
           "       talvane --stop [--socket PATH]\n"
           "\n"
           "  /W                 serve the API (resident in the background unless --foreground)\n"
           "  --foreground       stay attached to the terminal\n"
           "  --stop             end the resident copy that serves the socket\n"
           "  --socket PATH      socket path (default: $TALVANE_SOCKET, $XDG_RUNTIME_DIR/talvane/api.sock\n"
           "                     or /tmp/talvane-<uid>/api.sock)\n"
           "  --journal FILE     record every request and queued line in FILE\n"
           "  --variables N      number of variables V0.. (1-1000, default 100)\n"
           "  --api-version NNN  version digits of the version block (default 450)\n"
           "  --product CC       product code of the version block (default 01)\n"
           "  --hot-key TEXT     initial HOT-KEY (default CTRL-])\n"
           "  --queue-bytes N    background queue capacity in bytes (16-8192, default 2048)\n"
           "  --alternate-only   answer only requests on the alternate function DEh\n"
           "  --host SPEC        builtin, exec:COMMAND, tcp:HOST:PORT or replay:FILE\n"
           "                     (default builtin)\n"
           "  --term-type NAME   terminal type the host is told (default VT100)\n"
           "  --record FILE      record the host link in FILE (docs/recording.md)\n"
           "  --replay-speed N   pace of a replay host: 1 as recorded (default), 2 twice as\n"
           "                     fast, 0 at once\n"
           "  --replay-exact     a replay host compares what is sent byte for byte\n"
           "  --transfer-rate N  bytes per second of simulated transfers (default 960)\n"
           "  --help             show this text\n"
           "  --version          show the program's version\n";
}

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
        auto flag = [&](bool* field) {
            if (has_inline) {
                *error = "option '" + arg + "' takes no value";
                return false;
            }
            *field = true;
            return true;
        };
        auto need = [&]() {
            if (has_inline) return true;
            if (i + 1 >= argc) {
                *error = "option '" + arg + "' needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        if (arg == "/W" || arg == "/w") {
            o->opt_serve = true;
        } else if (arg == "--foreground") {
            if (!flag(&o->opt_foreground)) return false;
        } else if (arg == "--stop") {
            if (!flag(&o->opt_stop)) return false;
        } else if (arg == "--help" || arg == "-h") {
            if (!flag(&o->opt_help)) return false;
        } else if (arg == "--alternate-only") {
            if (!flag(&o->opt_alternate_only)) return false;
        } else if (arg == "--socket") {
            if (!need()) return false;
            if (value.empty() || value.size() >= 108) {
                *error = "socket path must be 1 to 107 characters";
                return false;
            }
            o->opt_socket = value;
        } else if (arg == "--journal") {
            if (!need()) return false;
            if (value.empty()) {
                *error = "journal file name is empty";
                return false;
            }
            o->opt_journal = value;
        } else if (arg == "--variables") {
            if (!need()) return false;
            if (!parse_int(value.c_str(), 1, 1000, &o->opt_variables)) {
                *error = "--variables wants a number from 1 to 1000, not '" + value + "'";
                return false;
            }
        } else if (arg == "--version") {
            if (!flag(&o->opt_show_version)) return false;
        } else if (arg == "--api-version") {
            if (!need()) return false;
            if (!all_digits(value.c_str(), 3)) {
                *error = "--api-version wants three digits (450 is version 4.50), not '" + value + "'";
                return false;
            }
            memcpy(o->opt_version, value.c_str(), 4);
        } else if (arg == "--product") {
            if (!need()) return false;
            if (value.size() != 2 || value[0] <= ' ' || value[1] <= ' ' || value[0] > '~' ||
                value[1] > '~') {
                *error = "--product wants two printable characters, not '" + value + "'";
                return false;
            }
            memcpy(o->opt_product, value.c_str(), 3);
        } else if (arg == "--hot-key") {
            if (!need()) return false;
            if (value.empty() || value.size() > TVL_HOT_KEY_MAX) {
                *error = "--hot-key wants 1 to 19 characters";
                return false;
            }
            o->opt_hot_key = value;
        } else if (arg == "--queue-bytes") {
            if (!need()) return false;
            if (!parse_int(value.c_str(), 16, 8192, &o->opt_queue_bytes)) {
                *error = "--queue-bytes wants a number from 16 to 8192, not '" + value + "'";
                return false;
            }
        } else if (arg == "--host") {
            if (!need()) return false;
            if (value.empty()) {
                *error = "--host wants builtin, exec:COMMAND, tcp:HOST:PORT or replay:FILE";
                return false;
            }
            o->opt_host = value;
        } else if (arg == "--term-type") {
            if (!need()) return false;
            if (!tvl_terminal_type_ok(value)) {
                *error = "--term-type wants 1 to 40 letters, digits and - / . +, not '" + value + "'";
                return false;
            }
            o->opt_term_type = value;
            for (char& c : o->opt_term_type) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        } else if (arg == "--record") {
            if (!need()) return false;
            if (value.empty()) {
                *error = "recording file name is empty";
                return false;
            }
            o->opt_record = value;
        } else if (arg == "--replay-speed") {
            if (!need()) return false;
            char* end = nullptr;
            double speed = strtod(value.c_str(), &end);
            if (value.empty() || *end || !(speed >= 0 && speed <= 1000)) {
                *error = "--replay-speed wants a number from 0 to 1000 (1 as recorded, 0 at once), not '" + value + "'";
                return false;
            }
            o->opt_replay_speed = speed;
        } else if (arg == "--replay-exact") {
            if (!flag(&o->opt_replay_exact)) return false;
        } else if (arg == "--transfer-rate") {
            if (!need()) return false;
            if (!parse_int(value.c_str(), 1, 1000000, &o->opt_transfer_rate)) {
                *error = "--transfer-rate wants bytes per second from 1 to 1000000, not '" + value + "'";
                return false;
            }
        } else {
            *error = "unknown option '" + std::string(argv[i]) + "'";
            return false;
        }
    }
    return true;
}
