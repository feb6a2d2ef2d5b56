// The debug console: a text typed there runs as a line of the script or shows a value, and
// the completions the console offers (command words,
// variables, the labels of the current script).
#include <strings.h>

#include <cstring>

#include "debugger/dap/dap.h"
#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/engine/words.h"

void dap_check_text(const std::string& text, const char* what) {
    if (text.size() >= LINE_BUFFER_SIZE)
        throw DapError{std::string("the ") + what + " is too long: " + std::to_string(text.size()) +
                       " characters, at most " + std::to_string(LINE_BUFFER_SIZE - 1) + " are taken"};
    if (text.find_first_of("\r\n") != std::string::npos)
        throw DapError{"One command line at a time: the text holds a line break"};
}

// The command entry of the first word of `text`, or null.
static const CommandEntry* first_command(const char* text) {
    char word[LINE_BUFFER_SIZE];
    const char* rest = text;
    if (!next_word(&rest, word, sizeof word)) return nullptr;
    return find_command(word);
}

int16_t dap_readhost_variable(const char* line) {
    const CommandEntry* entry = first_command(line);
    if (!entry || entry->command_class != CLASS_READHOST) return -1;
    // READHOST h:m:s Vn ...: the variable is the word after the time-out.
    char word[LINE_BUFFER_SIZE];
    if (!copy_word(line, 2, word, sizeof word) || (word[0] != 'V' && word[0] != 'v') || !word[1]) return -1;
    int number = 0;
    for (const char* d = word + 1; *d; ++d) {
        if (*d < '0' || *d > '9' || number > 9999) return -1;
        number = number * 10 + (*d - '0');
    }
    return static_cast<int16_t>(number);
}

void dap_repl(const Json& request, const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    bool forced = first != std::string::npos && text[first] == '?';
    std::string line = dap_emulator_text(text);
    if (forced || !first_command(line.c_str())) {
        std::string value = dap_value_of(forced ? text.substr(first + 1) : text);
        dap_respond(request, {{"result", value}, {"variablesReference", 0}});
        return;
    }
    // A command line, run as Shift-F6 runs one: its error boxes are the answer (the text of
    // a DISPLAY the emulator carries out reaches the console as it runs).
    std::string errors;
    dap_history_changed("the console's " + text);
    dap.capture = &errors;
    execute_single_command(line.c_str());
    dap.capture = nullptr;
    if (!errors.empty()) throw DapError{errors};
    dap_respond(request, {{"result", "OK"}, {"variablesReference", 0}});
}

// --- completions ---------------------------------------------------------------------------

namespace {

struct Candidates {
    std::string prefix;
    Json targets = Json::array();
    void offer(const std::string& label, const char* type) {
        if (label.size() < prefix.size() || strncasecmp(label.c_str(), prefix.c_str(), prefix.size()) != 0) return;
        targets.push_back({{"label", label}, {"type", type}});
    }
};

// The word that ends at `end` of `text`: what the console is completing.
size_t word_start(const std::string& text, size_t end) {
    size_t start = end;
    while (start > 0 && !is_word_separator(text[start - 1]) && text[start - 1] != '(') --start;
    return start;
}

}  // namespace

void dap_completions(const Json& request, const Json& args) {
    std::string text = arg_string(args, "text", "", true);
    int64_t column = arg_int(args, "column", 0, true);
    dap_check_text(text, "text");
    int64_t base = dap.columns_from_1 ? 1 : 0;
    // Columns count UTF-16 units; the console's words are ASCII, so bytes stand for them.
    if (column < base || column - base > static_cast<int64_t>(text.size()))
        throw DapError{"column " + std::to_string(column) + " lies outside the text (" +
                       std::to_string(text.size()) + " characters)"};
    size_t end = static_cast<size_t>(column - base);
    size_t start = word_start(text, end);
    Candidates c;
    c.prefix = text.substr(start, end - start);
    if (c.prefix == "?" || c.prefix.rfind('?', 0) == 0) {
        c.prefix.erase(0, 1);
        ++start;
    }
    bool first_word = text.find_first_not_of(" \t?") >= start;
    if (first_word)
        for (int i = 0; i < command_table_size; ++i) c.offer(CommandTable[i].keyword, "keyword");
    // Variables: Vn for every one the emulator has, $n for the ten that $ can name.
    char lead = c.prefix.empty() ? '\0' : c.prefix[0];
    int32_t count = lead == 'V' || lead == 'v' || lead == '$' ? dap_variable_total() : 0;
    for (int32_t n = 0; n < count && (lead != '$' || n < 10); ++n)
        c.offer((lead == '$' ? "$" : "V") + std::to_string(n), "variable");
    int level = frame_count() - 1;
    if (!first_word && level >= 0)
        for (int32_t i = 0; i < frame_label_count(level); ++i) c.offer(frame_label(level, i), "reference");
    Json items = Json::array();
    for (Json& t : c.targets) {
        t["start"] = static_cast<int64_t>(start) + base;
        t["length"] = end - start;
        items.push_back(std::move(t));
    }
    dap_respond(request, {{"targets", items}});
}
