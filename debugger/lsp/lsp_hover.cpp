// Hover and completion: command words from the language's one table, labels, invoked scripts
// (their path and first comment line) and the variables Vn and $n.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "debugger/engine/engine.h"
#include "debugger/engine/words.h"
#include "debugger/lsp/lsp.h"
#include "language/tvl_language.h"
#include "platform/regular_file.h"

namespace {

// --- the words of the language (language/tvl_language.h) ------------------------------------

std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

// The hover text of a command word: its forms, where it runs, what it does, its errors and
// an example.
std::string word_text(const TvlWord& w) {
    // w.runs is the index into this table, so the order of the strings must follow the values of
    // that field, and a value above 3 would read past the end.
    static const char* const RUNS[] = {
        "Carried out by tvldebug itself.", "Passed to the emulator, which carries it out.",
        "Queued to the emulator's background, which runs it.",
        "Passed to the emulator; tvldebug then acts on its answer."};
    std::string text = "```tvl\n" + std::string(w.synopsis) + "\n```\n\n";
    if (!w.alias_of.empty()) text += "Another name for " + std::string(w.alias_of) + ". ";
    text += std::string(RUNS[w.runs]) + "\n\n" + std::string(w.description);
    if (!w.errors.empty()) text += "\n\n**Errors:** " + std::string(w.errors);
    if (!w.example.empty()) text += "\n\n**Example:**\n```tvl\n" + std::string(w.example) + "\n```";
    return text;
}

// The snippet of a command's first form: its required words after the keyword as places
// (the form stops at the first [optional] part or a | b choice).
std::string snippet_of(const TvlWord& w) {
    std::string out(w.keyword);
    std::string form(first_line(w.synopsis));
    // A form that does not begin with the keyword, whatever its case, gives the bare keyword.
    // After a match the form is at least as long as the keyword, which keeps the pointer below
    // inside the text.
    if (strncasecmp(form.c_str(), out.c_str(), out.size()) != 0) return out;
    int place = 0;
    const char* p = form.c_str() + out.size();
    char token[LINE_BUFFER_SIZE];
    // For a form such as `NAME file [option]` the loop makes place 1 from file and stops at
    // `[option]`, giving `NAME ${1:file}`.
    while (next_word(&p, token, sizeof token) && token[0] != '[' && !strchr(token, '|')) {
        std::string escaped;
        for (const char* c = token; *c; ++c) {
            // These three characters belong to the snippet syntax inside a place; an unescaped `}`
            // in the token would end the place early.
            if (*c == '$' || *c == '}' || *c == '\\') escaped += '\\';
            escaped += *c;
        }
        out += " ${" + std::to_string(++place) + ":" + escaped + "}";
    }
    return out;
}

// --- the scripts a document invokes ----------------------------------------------------------

// The first comment line of the script at `path` (from its buffer when it is open), "" for
// none; it is looked for in the first HEAD_BYTES of the script (completion reads it for every
// script of a folder).
constexpr size_t HEAD_BYTES = 4096;

std::string first_comment(const std::string& path) {
    std::string head;
    const LspDocument* open = nullptr;
    for (LspDocument* doc : lsp_documents())
        if (doc->path == path) open = doc;
    // The buffer of an open document wins over the file, so a comment that is not saved yet is
    // already shown.
    if (open) {
        head = open->text.substr(0, HEAD_BYTES);
    } else {
        int fd = regular_file_open(path.c_str(), nullptr);
        if (fd < 0) return "";
        head.resize(HEAD_BYTES);
        ssize_t n = read(fd, head.data(), head.size());
        close(fd);
        // A failed read or an empty file leaves head empty, and the loop below then finds nothing.
        head.resize(n > 0 ? static_cast<size_t>(n) : 0);
    }
    size_t at = 0;
    while (at < head.size()) {
        // Either character ends a line, so a CR LF pair yields one extra empty line, which is
        // passed over. A last line without a line end runs to the end of head.
        size_t end = head.find_first_of("\r\n", at);
        if (end == std::string::npos) end = head.size();
        std::string_view line(head.data() + at, end - at);
        size_t first = line.find_first_not_of(" \t");
        // The first line that starts with `;` after its blanks decides, even when command lines
        // come before it; a bare `;` gives "" and the search stops there.
        if (first != std::string_view::npos && line[first] == ';') {
            std::string_view text = line.substr(first + 1);
            size_t lead = text.find_first_not_of(" \t");
            return lead == std::string_view::npos ? "" : std::string(text.substr(lead));
        }
        at = end + 1;
    }
    return "";
}

// --- variables -------------------------------------------------------------------------------

// What the token `t` (Vn or $n) stands for; "" when it is neither.
std::string variable_text(const std::string& t) {
    // `$` takes exactly one digit, V or v one or more: `$1` and `v12` pass, while `$12`, `V` and
    // `V1x` do not.
    bool dollar = t.size() >= 2 && t[0] == '$';
    if (!dollar && (t.size() < 2 || (t[0] != 'V' && t[0] != 'v'))) return "";
    if (dollar && (t.size() != 2 || !isdigit(static_cast<unsigned char>(t[1])))) return "";
    for (size_t i = 1; i < t.size(); ++i)
        if (!isdigit(static_cast<unsigned char>(t[i]))) return "";
    // atol is given six digits at most and so cannot overflow; longer tokens get a fixed number
    // far above the 1000 variables that initialize accepts.
    long n = t.size() > 7 ? 10000000 : atol(t.c_str() + 1);
    std::string name = "V" + std::to_string(n);
    std::string text = dollar ? "`" + t + "`: the value of " + name +
                                    ", put in its place before the line runs (`$$` is one dollar sign)."
                              : "`" + t + "`: variable " + std::to_string(n) + " of the emulator.";
    if (n == 0) text += " V0 holds the script's parameters as one text.";
    else text += " A CALL's parameters fill V1, V2, ... one word each.";
    // Variables count from 0: with 100 of them `V99` is the last, and `V100` gets this note.
    if (n >= lsp.variables)
        text += "\n\nBeyond the emulator's " + std::to_string(lsp.variables) + " variables (V0 to V" +
                std::to_string(lsp.variables - 1) + "): the line fails.";
    return text;
}

Json markdown(const std::string& text, const LspDocument& doc, const LspSpan& span) {
    return {{"contents", {{"kind", "markdown"}, {"value", text}}}, {"range", lsp_range(doc, span)}};
}

}  // namespace

// Labels and scripts are tried first, since a name in their place, such as the V1 of `GOTO V1`,
// could also read as a variable. The command word follows, then the variable; null means there is
// nothing to show.
Json lsp_hover(const Json& params) {
    LspDocument& doc = lsp_request_document(params);
    if (!params.contains("position")) throw LspError{LSP_INVALID_PARAMS, "hover without a position"};
    LspSpan at = lsp_position_of(doc, params["position"]);
    const LspOutline& o = lsp_outline(doc);
    std::string label = lsp_label_under(doc, at);
    if (!label.empty()) {
        // The label is already in key form (upper case, cut to the longest label length), which
        // the exact comparison in lsp_find_label needs. Of several definitions the first in the
        // script is shown.
        const LspName* def = lsp_find_label(o, label);
        if (!def) return markdown("Label `" + label + "`: no label of this script defines it.", doc,
                                  lsp_word_at(doc, at.line, at.start, false));
        std::string line(lsp_line(doc, def->at.line));
        return markdown("Label `" + label + "`, line " + std::to_string(def->at.line + 1) + ":\n```tvl\n" + line +
                            "\n```",
                        doc, lsp_word_at(doc, at.line, at.start, false));
    }
    if (const LspName* script = lsp_name_at(o.scripts, at)) {
        std::string path = lsp_find_script(doc, script->name);
        if (path.empty()) return markdown("`" + script->name + "`: no such script can be found.", doc, script->at);
        std::string comment = first_comment(path);
        return markdown("`" + path + "`" + (comment.empty() ? "" : "\n\n" + comment), doc, script->at);
    }
    LspSpan word = lsp_word_at(doc, at.line, at.start, false);
    std::string_view line = lsp_line(doc, at.line);
    size_t first = line.find_first_not_of(" \t");
    // Only the first word of a line can be a command; the same word further along goes on to the
    // variable check, as does a first word the table does not know.
    if (word.start < word.end && first == static_cast<size_t>(word.start)) {
        std::string_view keyword = line.substr(static_cast<size_t>(word.start), static_cast<size_t>(word.end - word.start));
        if (const TvlWord* w = tvl_language_find(keyword)) return markdown(word_text(*w), doc, word);
    }
    // The word is taken again from letters, digits, `_` and `$` alone, so that the brackets of
    // `(V1)` do not hide the variable.
    LspSpan token = lsp_word_at(doc, at.line, at.start, true);
    std::string t(line.substr(static_cast<size_t>(token.start), static_cast<size_t>(token.end - token.start)));
    // `$n` inside a longer token: the dollar and its digit.
    size_t dollar = t.rfind('$', static_cast<size_t>(std::max(0, at.start - token.start)));
    // The search ran backwards from the cursor: in `A$1$2` with the cursor on the 2 it finds
    // offset 3, so the token becomes `$2` and its span starts 3 further on. A dollar at the very
    // end has no digit and is left alone.
    if (dollar != std::string::npos && dollar + 1 < t.size()) {
        token.start += static_cast<int32_t>(dollar);
        token.end = token.start + 2;
        t = t.substr(dollar, 2);
    }
    std::string text = variable_text(t);
    if (!text.empty()) return markdown(text, doc, token);
    return nullptr;
}

namespace {

Json item(const std::string& label, int kind, const std::string& detail) {
    Json i = {{"label", label}, {"kind", kind}};
    if (!detail.empty()) i["detail"] = detail;
    return i;
}

bool is_any(const std::string& word, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (strcasecmp(word.c_str(), n) == 0) return true;
    return false;
}

bool is_script_name(const char* name) {
    const char* dot = strrchr(name, '.');
    return dot && strcasecmp(dot, ".tvl") == 0;
}

void add_scripts(Json& items, const LspDocument& doc) {
    std::string dir = doc.path.empty() ? "." : doc.path.substr(0, doc.path.rfind('/') + 1);
    std::vector<std::string> names;
    // A folder that cannot be opened adds no names, and one that can adds at most 1000, since a
    // comment is read for each name below.
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (is_script_name(e->d_name) && names.size() < 1000) names.push_back(e->d_name);
        closedir(d);
    }
    // Open documents directly in this folder are added, so a script not yet on disk is offered
    // too. Those found both ways are made one by the sort and unique below, and unique needs equal
    // names side by side.
    for (LspDocument* other : lsp_documents())
        if (!other->path.empty() && other->path.compare(0, dir.size(), dir) == 0 &&
            other->path.find('/', dir.size()) == std::string::npos)
            names.push_back(other->path.substr(dir.size()));
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const std::string& n : names)
        if (dir + n != doc.path) items.push_back(item(n, 17, first_comment(dir + n)));
}

}  // namespace

namespace {

Json completion_items(LspDocument& doc, const Json& params) {
    if (!params.contains("position")) throw LspError{LSP_INVALID_PARAMS, "completion without a position"};
    LspSpan at = lsp_position_of(doc, params["position"]);
    std::string_view line = lsp_line(doc, at.line);
    std::string before(line.substr(0, static_cast<size_t>(at.start)));
    std::vector<std::string> words;
    const char* p = before.c_str();
    char w[LINE_BUFFER_SIZE];
    while (next_word(&p, w, sizeof w)) words.push_back(w);
    // With `GOTO ab` before the cursor, index is 1 and partial is `ab`; with a blank after `GOTO`
    // and nothing more, index is also 1 but partial is empty.
    bool in_word = !before.empty() && !is_word_separator(before.back());
    size_t index = in_word ? words.size() - 1 : words.size();   // the word being written
    std::string partial = in_word ? words.back() : "";
    Json items = Json::array();
    // Every command word is sent whatever has been typed so far; partial plays no part here.
    if (index == 0) {
        for (const TvlWord& k : tvl_language_words()) {
            Json i = item(std::string(k.keyword), 14, std::string(first_line(k.synopsis)));
            i["documentation"] = {{"kind", "markdown"}, {"value", word_text(k)}};
            std::string snippet = snippet_of(k);
            // A snippet equal to the keyword has no places, so the item then goes out without a
            // text to insert of its own.
            if (lsp.snippets && snippet != k.keyword) {
                i["insertText"] = snippet;
                i["insertTextFormat"] = 2;
            }
            items.push_back(std::move(i));
        }
        return items;
    }
    const std::string& keyword = words[0];
    // In `ON event GOTO ` the word being written has index 3 and words[2] is GOTO, so a label
    // belongs there. The null returned for such a place differs from an empty array, and
    // lsp_completion relies on that.
    bool label_place = (index == 1 && is_any(keyword, {"GOTO", "GOSUB"})) ||
                       (index >= 2 && is_any(keyword, {"ON"}) && is_any(words[index - 1], {"GOTO", "GOSUB"}));
    if (label_place) return nullptr;   // the outline's list
    if (index == 1 && is_any(keyword, {"CALL", "INVOKE", "CHAIN"})) {
        add_scripts(items, doc);
        return items;
    }
    // After FOR only the second word is offered variables; the other four commands offer them at
    // each later word.
    bool variable_line = is_any(keyword, {"LET", "IF", "READHOST", "ACCEPT"}) || (index == 1 && is_any(keyword, {"FOR"}));
    // A lone `V` passes too, because all_of is true for no characters; `V1a` does not.
    bool variable_word = partial.empty() || ((partial[0] == 'V' || partial[0] == 'v') &&
                                             std::all_of(partial.begin() + 1, partial.end(), ::isdigit));
    if (variable_line && variable_word)
        for (int n = 0; n < lsp.variables; ++n)
            items.push_back(item("V" + std::to_string(n), 6, n == 0 ? "the script's parameters" : ""));
    return items;
}

}  // namespace

std::string lsp_completion(const Json& params) {
    LspDocument& doc = lsp_request_document(params);
    Json items = completion_items(doc, params);
    // Bytes that are not UTF-8 are replaced; the library's default is to throw, and one such byte
    // in a script's comment would then cost the whole answer.
    if (!items.is_null()) return items.dump(-1, ' ', false, Json::error_handler_t::replace);
    // A label's place: the labels' items, made once for each version of the outline.
    const LspOutline& o = lsp_outline(doc);
    // A script without labels stores `[]`, which is not empty, so that list is made only once too.
    // o refers to doc.outline, so the text stored through doc is the text returned;
    // lsp_outline_edit clears it when lines change.
    if (o.label_items.empty()) {
        Json labels = Json::array();
        for (const LspName& label : o.labels)
            labels.push_back(item(label.name, 18, "line " + std::to_string(label.at.line + 1)));
        doc.outline.label_items = labels.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    return o.label_items;
}
