// What the editor looks at while the script stands: the thread, one stack frame per open
// window, the emulator's variables (paged), setting one, evaluating an expression or a
// command line, and the lines that goto may skip to.
#include <cstdint>
#include <cstring>
#include <memory>

#include "debugger/dap/dap.h"
#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"

// Answers the editor's inspection requests from the engine's state: a handler reads its arguments,
// asks the engine, and responds or throws DapError. The editor works downwards: dap_stack_trace
// hands out frame ids, dap_scopes checks one and gives the single variables reference, and
// dap_variables and dap_set_variable accept only that number. Expressions go through dap_value_of,
// which tries a plain variable reference before the evaluator. The handlers share `dap`, above all
// its cached variable count and the exception fields that describe a failed line.
constexpr int64_t VARIABLES_REFERENCE = 1;

// Returns 0 with the displayable value in `out`, or an error code with `out` left empty;
// dap_value_of turns the code into text.
int16_t dap_evaluate_expression(const std::string& expression, std::string* out) {
    out->clear();
    if (expression.size() > EXPRESSION_MAX) return 161;
    char value[LINE_BUFFER_SIZE];
    int16_t r = evaluate(dap_emulator_text(expression).c_str(), value, sizeof value);
    if (r == 0) *out = dap_display_text(value, strlen(value));
    return r;
}

// Vn, $n or V$n (any case, blanks around): the shapes the engine resolves.
static bool is_reference(const std::string& text) {
    // Outer blanks are skipped by index, so " V12 " is checked from 'V' to '2' without a copy.
    size_t i = text.find_first_not_of(' ');
    size_t end = text.find_last_not_of(' ');
    if (i == std::string::npos) return false;
    // "V$3" skips two characters and "V3" or "$3" one; what remains must be digits.
    if ((text[i] == 'V' || text[i] == 'v') && i < end && text[i + 1] == '$') i += 2;
    else if (text[i] == 'V' || text[i] == 'v' || text[i] == '$') i += 1;
    else return false;
    // A bare "V", "$" or "V$" has no digits left and is no reference.
    if (i > end) return false;
    for (; i <= end; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// The return value tells whether the text has the shape of a reference, `valid` whether the engine
// could resolve it. A well-formed number that does not resolve gives true with `valid` false and
// an empty value, so the caller reports a bad variable and does not evaluate the text.
bool dap_variable_reference(const std::string& text, std::string* value, bool* valid) {
    if (!is_reference(text) || text.size() > 40) return false;
    char out[PATH_MAX_DOS];
    *valid = resolve_variable(text.c_str(), out) == 0;
    *value = *valid ? dap_display_text(out, strlen(out)) : "";
    return true;
}

// A negative count means not known yet: the engine is asked once, and later calls reuse the answer
// until the field is made negative again.
int32_t dap_variable_total() {
    if (dap.variable_count < 0) dap.variable_count = variable_count();
    return dap.variable_count;
}

void dap_threads(const Json& request, const Json&) {
    dap_respond(request, {{"threads", Json::array({{{"id", 1}, {"name", "TVL script"}}})}});
}

// Frames go out innermost first, with id level + 1 because levels count from 0 while dap_scopes
// takes ids from 1. Lines are likewise held from 0 and sent from 1.
void dap_stack_trace(const Json& request, const Json& args) {
    int64_t start = arg_range(args, "startFrame", 0, 0, INT32_MAX);
    int64_t levels = arg_range(args, "levels", 0, 0, INT32_MAX);
    Json frames = Json::array();
    int64_t index = 0;
    auto add = [&](int level, const char* name, const char* path, int32_t line) {
        // Zero `levels` means no limit. With startFrame 1 and levels 2, the frames at index 1 and
        // 2 are sent.
        if (index >= start && (levels <= 0 || index < start + levels)) {
            const char* slash = strrchr(path, '/');
            frames.push_back({{"id", level + 1},
                              {"name", dap_display_text(name, strlen(name))},
                              {"source", {{"name", slash ? slash + 1 : path}, {"path", path}}},
                              {"line", line + 1},
                              {"column", 1}});
        }
        // Counted for frames outside the page too, so totalFrames is the full depth.
        ++index;
    };
    // A failed line in a window that has closed since (the last line of a CALLed script)
    // is a frame of its own above the windows that are open.
    bool closed = dap.exception_level >= frame_count();
    if (closed) add(dap.exception_level, "failed line", dap.exception_path.c_str(), dap.exception_index);
    for (int level = frame_count() - 1; level >= 0; --level) {
        Frame w = frame_at(level);
        int32_t line = level == dap.exception_level ? dap.exception_index : w.line;   // where it failed
        add(level, w.title, dap_window_path(level), line);
    }
    dap_respond(request, {{"stackFrames", frames}, {"totalFrames", index}});
}

void dap_scopes(const Json& request, const Json& args) {
    int64_t frame = arg_int(args, "frameId", 0, true);
    // Allows the id of the extra frame that dap_stack_trace adds for a closed window.
    int64_t frames = dap.exception_level >= frame_count() ? dap.exception_level + 1 : frame_count();
    if (frame < 1 || frame > frames) throw DapError{"no such frame"};
    // Every frame gets the same reference, since the variables belong to the emulator and not to a
    // window.
    dap_respond(request, {{"scopes", Json::array({{{"name", "Variables"},
                                                   {"presentationHint", "locals"},
                                                   {"variablesReference", VARIABLES_REFERENCE},
                                                   {"indexedVariables", dap_variable_total()},
                                                   {"namedVariables", 0},
                                                   {"expensive", false}}})}});
}

// A variable's value as the editor shows it ("" when it cannot be read).
static std::string variable_value(int32_t number) {
    char value[SAVED_VALUE_MAX];
    int16_t length = 0;
    if (read_variable_text(static_cast<int16_t>(number), value, sizeof value, &length) != 0) length = 0;
    return dap_display_text(value, strnlen(value, sizeof value));
}

void dap_variables(const Json& request, const Json& args) {
    if (arg_int(args, "variablesReference", 0, true) != VARIABLES_REFERENCE)
        throw DapError{"no such variables reference"};
    if (arg_string(args, "filter", "indexed") == "named") {
        dap_respond(request, {{"variables", Json::array()}});
        return;
    }
    int64_t total = dap_variable_total();
    int64_t start = arg_range(args, "start", 0, 0, INT32_MAX);
    int64_t count = arg_range(args, "count", 0, 0, INT32_MAX);
    // A count of 0 asks for the rest. With 120 variables, start 100 and count 50 the end is 120; a
    // start past the total gives an empty list.
    int64_t end = count > 0 && start + count < total ? start + count : total;
    // Written as text: a step's hundred entries are the bulk of its answers, and JSON values
    // for them cost more than reading them from the emulator. The values are read a burst
    // at a time, their requests going out together.
    constexpr size_t BURST = INT21_BATCH_MAX;
    auto values = std::make_unique<char[][SAVED_VALUE_MAX]>(BURST);   // 64 KB: off the stack
    int16_t numbers[BURST], results[BURST], lengths[BURST];
    std::string body = "{\"variables\":[";
    for (int64_t n = start; n < end; n += BURST) {
        // The last burst may be shorter, so no number at or past `end` is requested.
        size_t burst = end - n < static_cast<int64_t>(BURST) ? static_cast<size_t>(end - n) : BURST;
        for (size_t i = 0; i < burst; ++i) numbers[i] = static_cast<int16_t>(n + static_cast<int64_t>(i));
        read_variables(numbers, burst, values[0], SAVED_VALUE_MAX, results, lengths);
        for (size_t i = 0; i < burst; ++i) {
            std::string name = "V" + std::to_string(numbers[i]);
            // Only the first entry of the page goes without a leading comma, whichever burst it is
            // in.
            body += numbers[i] == start ? "{\"evaluateName\":\"" : ",{\"evaluateName\":\"";
            body += name;
            body += "\",\"name\":\"";
            body += name;
            body += "\",\"value\":";
            // The value is the one part that can hold quotes or control characters, so it alone
            // goes through the JSON string writer.
            rpc_append_string(body, dap_display_text(values[i], strnlen(values[i], SAVED_VALUE_MAX)));
            body += ",\"variablesReference\":0}";
        }
    }
    body += "]}";
    dap_respond_text(request, body);
}

// Runs `work` with the message boxes it shows collected into `texts`.
template <typename Work>
static void collecting(std::string* texts, Work work) {
    dap.capture = texts;
    work();
    // `texts` belongs to the caller, so the pointer must not outlive the call.
    dap.capture = nullptr;
}

void dap_set_variable(const Json& request, const Json& args) {
    if (arg_int(args, "variablesReference", 0, true) != VARIABLES_REFERENCE)
        throw DapError{"no such variables reference"};
    std::string name = arg_string(args, "name", "", true);
    std::string value = arg_string(args, "value", "", true);
    int32_t number = -1;
    // At most five digits pass, so stoi cannot overflow. "$3" is refused here although
    // dap_evaluate accepts it; number then stays -1.
    if (name.size() >= 2 && name.size() <= 6 && (name[0] == 'V' || name[0] == 'v') &&
        name.find_first_not_of("0123456789", 1) == std::string::npos)
        number = std::stoi(name.substr(1));
    if (number < 0 || number >= dap_variable_total())
        throw DapError{"Not A Valid Talvane Variable Or Variable May Not Be Defined!"};
    std::string bytes = dap_emulator_value(value);
    std::string texts;
    int16_t r = 0;
    // From here on stepBack and reverseContinue are refused, because a run from the start would
    // not repeat this edit.
    dap_history_changed("the setVariable of " + name);
    collecting(&texts, [&] { r = set_variable_literal(static_cast<int16_t>(number), bytes.c_str()); });
    if (r != 0) throw DapError{texts.empty() ? "Error Setting Variable Value" : texts};
    ensure_command_mode();
    // The value is read back, so the editor shows what the emulator now holds and not what was
    // typed.
    dap_respond(request, {{"value", variable_value(number)}, {"variablesReference", 0}});
}

// Shared by dap_evaluate and the console's dap_repl; failures leave as DapError, so a returned
// value is always a result.
std::string dap_value_of(const std::string& expression) {
    std::string value;
    bool valid = false;
    if (dap_variable_reference(expression, &value, &valid)) {
        if (!valid) throw DapError{"Not A Valid Talvane Variable Or Variable May Not Be Defined!"};
        return value;
    }
    int16_t r = dap_evaluate_expression(expression, &value);
    if (r != 0) {
        char text[80];
        api_error_text(r, text, sizeof text);
        throw DapError{text};
    }
    return value;
}

void dap_evaluate(const Json& request, const Json& args) {
    std::string expression = arg_string(args, "expression", "", true);
    std::string context = arg_string(args, "context", "hover");
    dap_check_text(expression, "expression");
    // Only the console may run command lines; other contexts, such as hover, just evaluate.
    if (context == "repl") {
        dap_repl(request, expression);
        return;
    }
    dap_respond(request, {{"result", dap_value_of(expression)}, {"variablesReference", 0}});
}

void dap_goto_targets(const Json& request, const Json& args) {
    const Json& source = arg_object(args, "source");
    std::string path = arg_string(source, "path", "", true);
    int64_t line = arg_int(args, "line", 0, true);
    int level = frame_count() - 1;
    Json targets = Json::array();
    char* real = realpath(path.c_str(), nullptr);
    // realpath gives null for a path that does not exist, and the answer is then an empty list,
    // not an error. Only the innermost window's script can match, letter case ignored.
    bool same = real && strcasecmp(real, dap_window_path(level)) == 0;
    free(real);
    if (same && line >= 1 && line <= INT32_MAX && frame_line_runs(level, static_cast<int32_t>(line - 1)))
        targets.push_back({{"id", line}, {"label", "Line " + std::to_string(line)}, {"line", line}});
    dap_respond(request, {{"targets", targets}});
}

void dap_exception_info(const Json& request, const Json&) {
    if (dap.exception_level < 0) throw DapError{"no failed line stopped the script: there is no exception to show"};
    std::string where = dap.exception_path + ":" + std::to_string(dap.exception_index + 1);
    // A failure without an error code is 0 and is named "failed line".
    std::string id = dap.exception_code ? "error " + std::to_string(dap.exception_code) : "failed line";
    dap_respond(request, {{"exceptionId", id},
                          {"description", dap.last_error},
                          {"breakMode", "always"},
                          {"details", {{"message", dap.last_error},
                                       {"typeName", id},
                                       {"stackTrace", where}}}});
}
