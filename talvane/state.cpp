// state: the emulator's shared state, its lock, and the variables and settings of the
// command language (read and written through tvl.h).
#include "talvane/state.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <vector>

#include "talvane/host_record.h"
#include "talvane/options.h"
#include "talvane/tvl.h"

std::mutex g_state_mutex;
// Never destroyed: detached threads (the queue worker) wait on it until the process ends.
std::condition_variable& g_state_changed = *new std::condition_variable;
EmulatorState g_state;

static std::vector<std::string> g_variables;
static std::map<std::string, std::string> g_settings;
static int16_t g_error_code = 0;

// The settings a client that dies in command mode gives back, and the values they had
// before that client first changed them. One client holds them at a time: the last one to
// change one of these settings.
static const char* const g_given_back[] = {"HOT-KEY", "EXITS-DISABLED"};
static int g_saved_for = 0;
static std::map<std::string, std::string> g_saved;

void state_init(const TalvaneOptions& options) {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    g_variables.assign(static_cast<size_t>(options.opt_variables), std::string());
    g_settings.clear();
    g_settings["HOT-KEY"] = options.opt_hot_key;
    g_settings["TERMINAL-TYPE"] = options.opt_term_type;
    g_settings["EXITS-DISABLED"] = "NO";
    g_settings["LITERAL-ESCAPE"] = "\\";
    g_settings["TRANSFER-RATE"] = std::to_string(options.opt_transfer_rate);
    g_error_code = 0;
    g_saved_for = 0;
    g_saved.clear();
    g_state = EmulatorState();
}

int tvl_variable_count() {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    return static_cast<int>(g_variables.size());
}

bool tvl_get_variable(int number, std::string* value) {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    if (number < 0 || number >= static_cast<int>(g_variables.size())) return false;
    *value = g_variables[static_cast<size_t>(number)];
    return true;
}

bool tvl_set_variable(int number, const std::string& value) {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    if (number < 0 || number >= static_cast<int>(g_variables.size())) return false;
    if (value.size() > TVL_VALUE_MAX) return false;
    g_variables[static_cast<size_t>(number)] = value;
    return true;
}

int16_t tvl_error_code() {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    return g_error_code;
}

void tvl_set_error_code(int16_t code) {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    g_error_code = code;
}

static std::string upper(const std::string& s) {
    std::string u = s;
    for (auto& c : u) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return u;
}

bool tvl_get_setting(const char* name, std::string* value) {
    std::string key = upper(name);
    if (key == "RECORD") {
        std::string path = record_path();
        *value = path.empty() ? "OFF" : path;
        return true;
    }
    if (key == "REPLAY-DIVERGENCE") {
        // Read-only; a value a variable can hold, so that LET can take it.
        *value = replay_divergence();
        if (value->size() > TVL_VALUE_MAX) *value = value->substr(0, TVL_VALUE_MAX - 3) + "...";
        return true;
    }
    std::lock_guard<std::mutex> lock(g_state_mutex);
    if (key == "VARIABLES") {
        *value = std::to_string(g_variables.size());
        return true;
    }
    if (key == "ERROR-CODE") {
        *value = std::to_string(g_error_code);
        return true;
    }
    auto it = g_settings.find(key);
    if (it == g_settings.end()) return false;
    *value = it->second;
    return true;
}

// Checks a new value of a setting and gives the form it is stored in; false when the
// setting is read-only or unknown, or the value is not one it takes.
static bool setting_value_ok(const std::string& key, const std::string& value, std::string* stored) {
    if (key == "HOT-KEY") {
        if (value.empty() || value.size() > TVL_HOT_KEY_MAX) return false;
        *stored = value;
        return true;
    }
    if (key == "TERMINAL-TYPE") {
        if (!tvl_terminal_type_ok(value)) return false;
        *stored = upper(value);
        return true;
    }
    if (key == "EXITS-DISABLED") {
        std::string u = upper(value);
        if (u != "YES" && u != "NO") return false;
        *stored = u;
        return true;
    }
    if (key == "LITERAL-ESCAPE") {
        // Empty, one character, or one character written twice (the way the escape
        // character is written as itself).
        if (value.size() > 2 || (value.size() == 2 && value[0] != value[1])) return false;
        if (!value.empty() && (value[0] == '^' || static_cast<unsigned char>(value[0]) < ' ')) return false;
        *stored = value.substr(0, 1);
        return true;
    }
    if (key == "TRANSFER-RATE") {
        if (value.empty() || value.size() > 7) return false;
        for (char c : value)
            if (c < '0' || c > '9') return false;
        long rate = strtol(value.c_str(), nullptr, 10);
        if (rate < 1 || rate > 1000000) return false;
        *stored = std::to_string(rate);
        return true;
    }
    return false;
}

bool tvl_terminal_type_ok(const std::string& value) {
    if (value.empty() || value.size() > TVL_TERM_TYPE_MAX) return false;
    for (char c : value)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '/' && c != '.' && c != '+')
            return false;
    return true;
}

bool tvl_set_setting(const char* name, const std::string& value, int client) {
    std::string key = upper(name);
    if (key == "RECORD") return record_setting(value);
    std::string stored;
    if (!setting_value_ok(key, value, &stored)) return false;
    std::lock_guard<std::mutex> lock(g_state_mutex);
    for (const char* given_back : g_given_back) {
        if (client <= 0 || key != given_back) continue;
        if (g_saved_for != client) {
            g_saved_for = client;
            g_saved.clear();
        }
        g_saved.emplace(key, g_settings[key]);  // the first change keeps the value before it
    }
    g_settings[key] = stored;
    return true;
}

std::string state_client_gone(int client) {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    bool held = g_state.command_owner == client;
    if (held) g_state.command_owner = 0;
    std::string given;
    if (g_saved_for != client) return given;
    if (held) {
        for (const auto& [key, value] : g_saved) {
            g_settings[key] = value;
            given += (given.empty() ? "" : ", ") + key + " " + value;
        }
    }
    g_saved_for = 0;
    g_saved.clear();
    return given;
}
