// Data breakpoints, label breakpoints and the failed-line filter. A data breakpoint watches
// a variable for writes: after each line that the language table says can change variables,
// the watched ones are read, and one that changed stops the run after that line with its
// old and new value. A label breakpoint (a function breakpoint to the editor) stops a run
// before the first executable line after the label whenever the run comes to it. Both take
// a condition and a hit condition as line breakpoints do. The filter `failed-lines` (on by
// default) makes a failed line stop a run; off, the failure goes to the console.
#include <strings.h>

#include <cstring>
#include <memory>

#include "debugger/dap/dap.h"
#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "language/tvl_words.h"

namespace {

constexpr int LABEL_COMPARED = 16;   // labels are compared on their first 16 characters

// The variable a text names ("V5", "v12"), -1 for none.
int16_t variable_named(const std::string& name) {
    if (name.size() < 2 || name.size() > 6 || (name[0] != 'V' && name[0] != 'v') ||
        name.find_first_not_of("0123456789", 1) != std::string::npos)
        return -1;
    int number = std::stoi(name.substr(1));
    return number <= INT16_MAX ? static_cast<int16_t>(number) : -1;
}

bool variable_exists(int16_t number) {
    return number >= 0 && (dap.phase == PHASE_READY || number < dap_variable_total());
}

// The condition and hit condition of a data or label breakpoint: true when a hit stops.
bool conditions_hold(const std::string& condition, const std::string& hit_condition, int64_t hits) {
    if (!hit_condition_holds(hit_condition.c_str(), hits)) return false;
    if (condition.empty()) return true;
    char value[SAVED_VALUE_MAX];
    int16_t r = evaluate(dap_emulator_text(condition).c_str(), value, sizeof value);
    return !(r == 0 && strcmp(value, "0") == 0);
}

// The values of the watched variables now, into each breakpoint; the text of the changes
// into `changes` (and the changed ones' ids into `ids`) when given.
void read_watched(std::string* changes, Json* ids) {
    std::vector<DapDataBreakpoint>& data = dap.past.data;
    size_t count = data.size();
    auto values = std::make_unique<char[][SAVED_VALUE_MAX]>(count);
    std::vector<int16_t> numbers(count), results(count), lengths(count);
    for (size_t i = 0; i < count; ++i) numbers[i] = data[i].variable;
    read_variables(numbers.data(), count, values[0], SAVED_VALUE_MAX, results.data(), lengths.data());
    for (size_t i = 0; i < count; ++i) {
        std::string now = results[i] == 0 ? dap_display_text(values[i], strnlen(values[i], SAVED_VALUE_MAX)) : "";
        DapDataBreakpoint& b = data[i];
        if (changes && now != b.value) {
            ++b.hits;
            if (conditions_hold(b.condition, b.hit_condition, b.hits)) {
                if (!changes->empty()) *changes += "; ";
                *changes += "V" + std::to_string(b.variable) + " changed from '" + b.value + "' to '" + now + "'";
                ids->push_back(b.id);
            }
        }
        b.value = now;
    }
}

// The label breakpoint whose label the run has come to in the current window, or null.
DapLabelBreakpoint* label_reached() {
    int level = frame_count() - 1;
    if (level < 0) return nullptr;
    int32_t line = frame_at(level).line;
    for (int32_t i = 0; i < frame_label_count(level); ++i) {
        const char* label = frame_label(level, i);
        for (DapLabelBreakpoint& b : dap.past.labels)
            if (strncasecmp(b.name.c_str(), label, LABEL_COMPARED) == 0 &&
                frame_label_target(level, i) == line)
                return &b;
    }
    return nullptr;
}

// Whether an open window has the label (a label breakpoint's verification).
bool label_known(const std::string& name) {
    for (int level = 0; level < frame_count(); ++level)
        for (int32_t i = 0; i < frame_label_count(level); ++i)
            if (strncasecmp(name.c_str(), frame_label(level, i), LABEL_COMPARED) == 0) return true;
    return false;
}

// The breakpoints a set request sends (required: an empty array clears them).
const Json& sent_breakpoints(const Json& args) {
    const Json* sent = arg_array(args, "breakpoints");
    if (!sent) throw DapError{"argument 'breakpoints' is missing"};
    return *sent;
}

std::string label_of(const std::string& name) { return !name.empty() && name[0] == ':' ? name.substr(1) : name; }

}  // namespace

void dap_data_breakpoint_info(const Json& request, const Json& args) {
    std::string name = arg_string(args, "name", "", true);
    int16_t number = variable_named(name);
    if (!variable_exists(number)) {
        dap_respond(request, {{"dataId", nullptr}, {"description", "Only a variable Vn can be watched"}});
        return;
    }
    std::string id = "V" + std::to_string(number);
    dap_respond(request, {{"dataId", id},
                          {"description", id + " is written"},
                          {"accessTypes", Json::array({"write"})},
                          {"canPersist", false}});
}

void dap_set_data_breakpoints(const Json& request, const Json& args) {
    std::vector<DapDataBreakpoint> kept;
    Json answer = Json::array();
    for (const Json& w : sent_breakpoints(args)) {
        std::string data_id = arg_string(w, "dataId", "", true);
        std::string access = arg_string(w, "accessType", "write");
        int16_t number = variable_named(data_id);
        int64_t id = dap.held.next_id++;
        std::string refused;
        if (!variable_exists(number)) refused = "Not a variable: " + data_id;
        else if (access != "write") refused = "Only writes are watched (accessType 'write')";
        std::string hit_condition = arg_string(w, "hitCondition", "");
        if (refused.empty() && !hit_condition.empty() && !hit_condition_valid(hit_condition.c_str()))
            refused = "A hit condition is N, >= N or % N";
        if (!refused.empty()) {
            answer.push_back({{"id", id}, {"verified", false}, {"message", refused}});
            continue;
        }
        DapDataBreakpoint b{id, number, "", arg_string(w, "condition", ""), hit_condition, 0};
        // The same variable watched before keeps its hits.
        for (const DapDataBreakpoint& old : dap.past.data)
            if (old.variable == number) b.hits = old.hits;
        kept.push_back(b);
        answer.push_back({{"id", id}, {"verified", true}});
    }
    dap.past.data = std::move(kept);
    dap.past.data_known = false;
    if (dap.phase == PHASE_STOPPED || dap.phase == PHASE_RUNNING) dap_watch_refresh();
    dap_respond(request, {{"breakpoints", std::move(answer)}});
}

void dap_set_function_breakpoints(const Json& request, const Json& args) {
    std::vector<DapLabelBreakpoint> kept;
    Json answer = Json::array();
    for (const Json& w : sent_breakpoints(args)) {
        std::string name = label_of(arg_string(w, "name", "", true));
        std::string hit_condition = arg_string(w, "hitCondition", "");
        int64_t id = dap.held.next_id++;
        if (name.empty() || name.find_first_of(" \t") != std::string::npos) {
            answer.push_back({{"id", id}, {"verified", false}, {"message", "A label is one word"}});
            continue;
        }
        if (!hit_condition.empty() && !hit_condition_valid(hit_condition.c_str())) {
            answer.push_back({{"id", id}, {"verified", false}, {"message", "A hit condition is N, >= N or % N"}});
            continue;
        }
        DapLabelBreakpoint b{id, name, arg_string(w, "condition", ""), hit_condition, 0};
        for (const DapLabelBreakpoint& old : dap.past.labels)
            if (strcasecmp(old.name.c_str(), name.c_str()) == 0) b.hits = old.hits;
        kept.push_back(b);
        Json j = {{"id", id}, {"verified", true}};
        if (frame_count() > 0 && !label_known(name)) j["message"] = "No open script has the label " + name + " yet";
        answer.push_back(std::move(j));
    }
    dap.past.labels = std::move(kept);
    dap_respond(request, {{"breakpoints", std::move(answer)}});
}

void dap_set_exception_breakpoints(const Json& request, const Json& args) {
    bool on = false;
    if (const Json* filters = arg_array(args, "filters"))
        for (const Json& f : *filters) {
            if (!f.is_string()) throw DapError{"argument 'filters' must be an array of strings"};
            on |= f.get<std::string>() == "failed-lines";
        }
    if (const Json* options = arg_array(args, "filterOptions"))
        for (const Json& f : *options) on |= arg_string(f, "filterId", "", true) == "failed-lines";
    dap.past.failed_lines = on;
    failed_lines_stop_runs(on);
    dap_respond(request, {{"breakpoints", Json::array({{{"verified", true}}})}});
}

bool dap_watch_stops() {
    // The values a run starts from are read before its first line.
    if (!dap.past.data.empty() && frame_count() > 0 && !dap.past.data_known) dap_watch_refresh();
    if (!dap.past.data.empty() && frame_count() > 0 && (dap.past.last_effects & TVL_SETS_VARIABLES) &&
        dap.past.action_lines > 0) {
        std::string changes;
        Json ids = Json::array();
        read_watched(&changes, &ids);
        if (!ids.empty()) {
            dap.stop_reason = "data breakpoint";
            dap.stop_text = changes;
            dap.stop_ids = ids;
            dap_history_hit();
            return true;
        }
    }
    if (dap.past.labels.empty() || dap.past.action_lines == 0) return false;
    DapLabelBreakpoint* b = label_reached();
    if (!b) return false;
    ++b->hits;
    if (!conditions_hold(b->condition, b->hit_condition, b->hits)) return false;
    dap.stop_reason = "function breakpoint";
    dap.stop_text = "Label " + b->name;
    dap.stop_ids = Json::array({b->id});
    dap_history_hit();
    return true;
}

void dap_watch_refresh() {
    if (dap.past.data.empty() || frame_count() == 0) return;
    read_watched(nullptr, nullptr);
    dap.past.data_known = true;
}
