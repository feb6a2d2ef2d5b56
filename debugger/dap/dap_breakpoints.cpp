// The editor's breakpoints: kept per script path, placed on the next executable line once
// the script is open, and put into the one breakpoint table (ten slots) in the order they
// came; conditions, hit counts and log points decide at each hit whether the run stops.
// A request is refused whole when it holds more breakpoints than the script has lines, and
// every pass over a request's breakpoints is linear (a map per lookup, one sorted sweep to
// place them), so that tens of thousands of them cost milliseconds.
#include <malloc.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "debugger/dap/dap.h"
#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "platform/dos.h"

namespace {

// A window's name is a DOS path (any case, backslashes, a drive) as the engine opened it;
// the editor's is native: both become the native absolute path of the file.
std::string absolute_path(const std::string& path) {
    char native[4096];
    char* real = realpath(dos_map_path(path.c_str(), native, sizeof native) ? native : path.c_str(), nullptr);
    if (!real) return path;
    std::string result = real;
    free(real);
    return result;
}

bool same_path(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The level of the open window of `path`, innermost first; -1 when the script is not open.
int open_window_of(const std::string& path) {
    for (int level = frame_count() - 1; level >= 0; --level)
        if (same_path(path, dap_window_path(level))) return level;
    return -1;
}

BreakpointScript& script_of(const EditorBreakpoint& b) { return dap.held.scripts[b.script]; }

// The index of the script at `path` among those with breakpoints, added when it is new.
uint32_t script_index(const std::string& path) {
    for (size_t i = 0; i < dap.held.scripts.size(); ++i)
        if (dap.held.scripts[i].path == path) return static_cast<uint32_t>(i);
    dap.held.scripts.push_back({path, ""});
    return static_cast<uint32_t>(dap.held.scripts.size() - 1);
}

// Each breakpoint of `list` placed in the window at `level`: a line that cannot stop a run
// moves to the next one that can; a line the script does not have is refused. One sweep in
// line order. The caller names the window in the breakpoints' script.
void place_all(std::vector<EditorBreakpoint*> list, int level) {
    std::sort(list.begin(), list.end(),
              [](const EditorBreakpoint* x, const EditorBreakpoint* y) { return x->line < y->line; });
    Frame w = frame_at(level);
    int64_t lines = int64_t{w.last_line} + 1;
    int64_t next = -1;   // the first line at or after the last search's start that can stop
    for (EditorBreakpoint* b : list) {
        b->placed = true;
        if (b->line > lines) {
            b->refused = true;
            b->message = "Line " + std::to_string(b->line) + " does not exist: the script has " +
                         std::to_string(lines) + " lines";
            continue;
        }
        int64_t from = b->line - 1;
        if (from > next)
            for (next = from; next < lines && !frame_line_stops(level, static_cast<int32_t>(next));) ++next;
        if (next >= lines) {
            b->refused = true;
            b->message = "No executable line at or after line " + std::to_string(b->line);
            continue;
        }
        b->line = next + 1;
    }
}

// How many lines the script at `path` can have: its window's count when it is open, else its
// size (every line takes a byte); -1 when that is not known.
int64_t line_bound(const std::string& path, int open) {
    if (open >= 0) return int64_t{frame_at(open).last_line} + 1;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_size;
    return -1;
}

Json describe(int64_t id, bool verified, int64_t line, const std::string& path,
              const std::string& message) {
    Json j = {{"id", id}, {"verified", verified}, {"line", line}, {"source", {{"path", path}}}};
    if (!message.empty()) j["message"] = message;
    return j;
}

Json describe(const EditorBreakpoint& b) { return describe(b.id, b.verified, b.line, script_of(b).path, b.message); }

// The hits the engine counted, back into the editor's breakpoints before they change.
void collect_hits() {
    for (int slot = 1; slot <= BREAKPOINTS_MAX; ++slot) {
        int owner = dap.held.slot_owner[slot];
        if (owner >= 0 && static_cast<size_t>(owner) < dap.held.editor_breakpoints.size())
            dap.held.editor_breakpoints[static_cast<size_t>(owner)].hits = breakpoint_hits(slot);
    }
}

const char* text_or_null(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

constexpr size_t BIG_REQUEST = 4096;   // breakpoints

const std::string NO_SLOT_LEFT = "Sorry No Breakpoints Left. Toggle One Off & Try Again!";

// The table refilled from the editor's breakpoints; `quiet_path`'s changes go into the
// answer of the request that made them, every other change into a breakpoint event. A run
// without debugging has none in the table: nothing is counted or evaluated at a hit.
void refill(const std::string& quiet_path) {
    struct Seen {
        bool verified;
        int64_t line;
    };
    std::vector<Seen> before;
    for (const EditorBreakpoint& b : dap.held.editor_breakpoints) before.push_back({b.verified, b.line});
    ScriptBreakpoint table[BREAKPOINTS_MAX];
    int slot = 1;
    for (int& owner : dap.held.slot_owner) owner = -1;
    for (EditorBreakpoint& b : dap.held.editor_breakpoints) {
        b.slot = 0;
        b.verified = false;
        if (b.refused) continue;
        if (slot > BREAKPOINTS_MAX) {
            b.message = NO_SLOT_LEFT;
            continue;
        }
        b.slot = slot++;
        dap.held.slot_owner[b.slot] = static_cast<int>(&b - dap.held.editor_breakpoints.data());
        // The line is 1 to INT32_MAX: checked when read.
        const BreakpointScript& script = script_of(b);
        table[b.slot - 1] = {b.placed ? script.table_name.c_str() : script.path.c_str(), static_cast<int32_t>(b.line - 1),
                             text_or_null(b.emulator_condition), text_or_null(b.hit_condition), b.hits};
        b.verified = b.placed;
        b.message = b.placed ? "" : "Takes effect when the script opens";
    }
    set_breakpoints(table, dap.no_debug ? 0 : slot - 1);
    for (size_t i = 0; i < dap.held.editor_breakpoints.size(); ++i) {
        const EditorBreakpoint& b = dap.held.editor_breakpoints[i];
        if (script_of(b).path == quiet_path) continue;
        if (before[i].verified != b.verified || before[i].line != b.line)
            dap_event("breakpoint", {{"reason", "changed"}, {"breakpoint", describe(b)}});
    }
}

// A log point's message with every {V7}, {$2} or {expression} replaced by its value.
std::string log_text(const std::string& message) {
    std::string out;
    size_t i = 0;
    while (i < message.size()) {
        size_t open = message.find('{', i);
        size_t close = open == std::string::npos ? open : message.find('}', open);
        if (close == std::string::npos) {
            out += message.substr(i);
            break;
        }
        out += message.substr(i, open - i);
        std::string inner = message.substr(open + 1, close - open - 1);
        std::string value, why;
        bool valid = false;
        if (!dap_encode(inner, &value, &why)) {   // a character the session's encoding lacks
            out += "{" + why + "}";
        } else if (dap_variable_reference(inner, &value, &valid)) {
            out += valid ? value : "{not a variable: " + inner + "}";
        } else {
            int16_t r = dap_evaluate_expression(inner, &value);
            char text[80];
            if (r != 0) api_error_text(r, text, sizeof text);
            out += r == 0 ? value : "{" + std::string(text) + "}";
        }
        i = close + 1;
    }
    return out;
}

// Where each answer of a request comes from, in the order the breakpoints came: an index of
// the breakpoints kept, or a refusal on sight, whose text is made again as it is written.
enum : int32_t { REFUSED_NO_SLOT = -1, REFUSED_NO_LINE = -2 };
struct Answered {
    int64_t id, line;
    int32_t at;
};

std::string no_line_text(int64_t line, int open, int64_t bound) {
    return "Line " + std::to_string(line) + " does not exist" +
           (open >= 0 ? ": the script has " + std::to_string(bound) + " lines" : "");
}

void append_number(std::string& out, int64_t n) {
    char digits[24];
    auto written = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, written.ptr);
}

// describe()'s object as the JSON library writes it (its members in key order), appended to
// `out`; `quoted_path` is the path written as a JSON string already.
void append_described(std::string& out, int64_t id, bool verified, int64_t line, const std::string& quoted_path,
                      const std::string& message) {
    out += "{\"id\":";
    append_number(out, id);
    out += ",\"line\":";
    append_number(out, line);
    if (!message.empty()) {
        out += ",\"message\":";
        rpc_append_string(out, message);
    }
    out += ",\"source\":{\"path\":";
    out += quoted_path;
    out += verified ? "},\"verified\":true}" : "},\"verified\":false}";
}

// The answer to setBreakpoints written straight into the response's text: 70,000 entries
// are about 11 MB of text, where as JSON values they were six times that.
void answer_all(const Json& request, const std::vector<Answered>& order, size_t first, const std::string& path,
                int open, int64_t bound) {
    std::string quoted_path;
    rpc_append_string(quoted_path, path);
    std::string text;
    text.reserve(order.size() * (quoted_path.size() + 140) + 200);
    dap_response_begin(text);
    text += "{\"breakpoints\":[";
    for (size_t i = 0; i < order.size(); ++i) {
        if (i % 4096 == 0) check_pending_signal();
        if (i > 0) text += ',';
        const Answered& r = order[i];
        if (r.at >= 0) {
            const EditorBreakpoint& b = dap.held.editor_breakpoints[first + static_cast<size_t>(r.at)];
            append_described(text, b.id, b.verified, b.line, quoted_path, b.message);
        } else {
            append_described(text, r.id, false, r.line, quoted_path,
                             r.at == REFUSED_NO_SLOT ? NO_SLOT_LEFT : no_line_text(r.line, open, bound));
        }
    }
    text += "]}";
    dap_response_end(request, text);
}

// The reason an argument could not be read, as an index of `errors` plus one.
uint8_t error_index(DapSentBreakpoints& sent, const std::string& text) {
    for (size_t i = 0; i < sent.errors.size(); ++i)
        if (sent.errors[i] == text) return static_cast<uint8_t>(i + 1);
    sent.errors.push_back(text);   // a handful at most: each argument's missing or wrong type
    return static_cast<uint8_t>(sent.errors.size());
}

// One breakpoint of a request read into `sent`: what cannot be read is noted, not thrown, for
// the request to refuse when it comes to it (one refused on sight has no texts to read).
void read_sent(DapSentBreakpoints& sent, const Json& w) {
    SentBreakpoint b{};
    try {
        b.line = arg_int(w, "line", 0, true);
    } catch (const DapError& e) {
        b.line_error = error_index(sent, e.text);
    }
    b.texts = static_cast<uint32_t>(sent.texts.size());
    static const char* const NAMES[3] = {"condition", "hitCondition", "logMessage"};
    try {
        for (int i = 0; i < 3; ++i) {
            std::string text = arg_string(w, NAMES[i], "");
            sent.texts += text;
            b.sizes[i] = static_cast<uint32_t>(text.size());
        }
    } catch (const DapError& e) {
        b.texts_error = error_index(sent, e.text);
    }
    sent.list.push_back(b);
}

std::string sent_text(const DapSentBreakpoints& sent, const SentBreakpoint& b, int which) {
    size_t at = b.texts;
    for (int i = 0; i < which; ++i) at += b.sizes[i];
    return sent.texts.substr(at, b.sizes[which]);
}

}  // namespace

void dap_sent_begin() { dap.held.sent = DapSentBreakpoints(); }

void dap_sent_take(const Json& element) { read_sent(dap.held.sent, element); }

void dap_set_breakpoints(const Json& request, const Json& args) {
    collect_hits();
    const Json& source = arg_object(args, "source");
    std::string path = absolute_path(arg_string(source, "path", "", true));
    // The breakpoints as the channel's sieve read them while the request was parsed; else
    // (a request the sieve did not know) read from its JSON values now.
    const Json* in_request = arg_array(args, "breakpoints");
    DapSentBreakpoints wanted;
    if (in_request && in_request->empty() && dap.wire.channel.sieve.sieved) wanted = std::move(dap.held.sent);
    else if (in_request)
        for (const Json& w : *in_request) read_sent(wanted, w);
    dap.held.sent = DapSentBreakpoints();
    size_t count = wanted.list.size();
    int open = open_window_of(path);
    int64_t bound = line_bound(path, open);
    if (bound >= 0 && count > static_cast<uint64_t>(bound))
        throw DapError{std::to_string(count) + " breakpoints for a script of " +
                       std::to_string(bound) + (open >= 0 ? " lines" : " bytes") +
                       ": more than its lines can hold"};
    // The editor sends all of a script's breakpoints at every change: one it sent before (at
    // the line it asked for, or at the line the answer moved it to) keeps its id and its hits,
    // counted from the launch. The last one asked for at a line, else the first placed there.
    uint32_t script = script_index(path);
    std::unordered_map<int64_t, const EditorBreakpoint*> by_wanted, by_line;
    for (const EditorBreakpoint& old : dap.held.editor_breakpoints) {
        if (old.script != script) continue;
        by_wanted[old.wanted_line] = &old;
        by_line.emplace(old.line, &old);
    }
    std::unordered_set<int64_t> ids_taken;
    std::vector<EditorBreakpoint> added;
    // A breakpoint refused on sight (a line that does not exist, one past the table's slots)
    // is answered but not kept: nothing else about it is read.
    std::vector<Answered> order;
    order.reserve(count);
    int accepted = 0;
    for (const SentBreakpoint& w : wanted.list) {
        if (order.size() % 4096 == 0) check_pending_signal();   // a long request ends at once too
        if (w.line_error) throw DapError{wanted.errors[w.line_error - 1u]};
        int64_t line = w.line;
        bool exists = line >= 1 && line <= INT32_MAX && !(open >= 0 && line > bound);
        if (!exists || accepted >= BREAKPOINTS_MAX) {
            order.push_back({dap.held.next_id++, line, exists ? REFUSED_NO_SLOT : REFUSED_NO_LINE});
            continue;
        }
        EditorBreakpoint b{};
        b.script = script;
        b.wanted_line = b.line = line;
        auto it = by_wanted.find(b.wanted_line);
        const EditorBreakpoint* before = it != by_wanted.end() ? it->second : nullptr;
        if (!before && (it = by_line.find(b.wanted_line)) != by_line.end()) before = it->second;
        if (before && ids_taken.insert(before->id).second) {   // the same line twice: another
            b.id = before->id;
            b.hits = before->hits;
        }
        if (w.texts_error) throw DapError{wanted.errors[w.texts_error - 1u]};
        b.condition = sent_text(wanted, w, 0);
        b.hit_condition = sent_text(wanted, w, 1);
        b.log_message = sent_text(wanted, w, 2);
        b.emulator_condition = b.condition;
        if (b.condition.size() <= EXPRESSION_MAX && !dap_encode(b.condition, &b.emulator_condition, &b.message)) {
            b.refused = true;
        } else if (!b.hit_condition.empty() && !hit_condition_valid(b.hit_condition.c_str())) {
            b.refused = true;
            b.message = "A hit condition is N, >= N or % N";
        }
        if (!b.refused) ++accepted;
        else
            for (std::string* text : {&b.condition, &b.hit_condition, &b.log_message, &b.emulator_condition})
                *text = std::string();   // its storage freed
        if (b.id == 0) {
            b.id = dap.held.next_id++;
            b.hits = 0;
        }
        order.push_back({b.id, b.line, static_cast<int32_t>(added.size())});
        added.push_back(std::move(b));
    }
    if (open >= 0) {
        dap.held.scripts[script].table_name = frame_at(open).file_name;
        std::vector<EditorBreakpoint*> to_place;
        for (EditorBreakpoint& b : added)
            if (!b.refused) to_place.push_back(&b);
        place_all(std::move(to_place), open);
    }
    // The script's breakpoints replaced in place, the others' order kept.
    std::vector<EditorBreakpoint>& held = dap.held.editor_breakpoints;
    held.erase(std::remove_if(held.begin(), held.end(), [&](const EditorBreakpoint& b) { return b.script == script; }),
               held.end());
    size_t first = held.size();
    held.insert(held.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    added = std::vector<EditorBreakpoint>();
    refill(path);
    answer_all(request, order, first, path, open, bound);
#ifdef __GLIBC__
    // The megabytes of a big request's answer go back to the system, not kept for good by the
    // allocator as the heap's free top.
    if (count >= BIG_REQUEST) malloc_trim(0);
#endif
    if (dap.phase == PHASE_STOPPED && frame_count() > 0) refresh_page();
}

void dap_sync_breakpoints() {
    collect_hits();
    refill("");
}

bool dap_breakpoint_reached(int slot) {
    if (slot < 1 || slot > BREAKPOINTS_MAX || dap.held.slot_owner[slot] < 0 ||
        static_cast<size_t>(dap.held.slot_owner[slot]) >= dap.held.editor_breakpoints.size())
        return true;
    EditorBreakpoint& b = dap.held.editor_breakpoints[static_cast<size_t>(dap.held.slot_owner[slot])];
    if (b.slot != slot) return true;
    // The engine has counted the hit and found its conditions to hold (or the condition to fail).
    int16_t r = 0;
    const char* given = breakpoint_condition_value(slot, &r);
    if (given) {
        std::string value = dap_display_text(given, strlen(given));
        if (r != 0) {
            char text[80];
            api_error_text(r, text, sizeof text);
            dap.stop_text = "Breakpoint condition " + b.condition + ": " + text;
        } else if (value != "1") {
            dap.stop_text = "Breakpoint condition " + b.condition + " gave " + value;
        }
    }
    if (!b.log_message.empty() && dap.stop_text.empty()) {
        dap_event("output", {{"category", "console"},
                             {"output", log_text(b.log_message) + "\n"},
                             {"source", {{"path", script_of(b).path}}},
                             {"line", b.line}});
        return false;
    }
    dap.stop_reason = "breakpoint";
    dap.stop_ids = Json::array({b.id});
    return true;
}

const char* dap_window_path(int level) {
    if (level < 0 || static_cast<size_t>(level) >= dap.held.window_paths.size()) return "";
    return dap.held.window_paths[static_cast<size_t>(level)].c_str();
}

void dap_window_opened() {
    collect_hits();
    int level = frame_count() - 1;
    Frame w = frame_at(level);
    if (dap.held.window_paths.size() <= static_cast<size_t>(level))
        dap.held.window_paths.resize(static_cast<size_t>(level) + 1);
    dap.held.window_paths[static_cast<size_t>(level)] = absolute_path(w.file_name);
    // A breakpoint placed in another window of the same script follows the newest name.
    for (BreakpointScript& script : dap.held.scripts)
        if (same_path(script.path, dap_window_path(level))) script.table_name = w.file_name;
    std::vector<EditorBreakpoint*> to_place;
    for (EditorBreakpoint& b : dap.held.editor_breakpoints)
        if (!b.refused && !b.placed && same_path(script_of(b).path, dap_window_path(level))) to_place.push_back(&b);
    place_all(std::move(to_place), level);
    refill("");
    if (!dap.launch_request.is_null()) {
        dap_respond(dap.launch_request);
        dap.launch_request = Json();
        // Going back is possible against a recording alone, which only the launch has told.
        if (!dap.past.recording.empty()) dap_event("capabilities", {{"capabilities", {{"supportsStepBack", true}}}});
        dap_event("initialized");
    }
}
