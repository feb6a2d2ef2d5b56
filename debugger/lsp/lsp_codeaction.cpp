// Quick fixes (textDocument/codeAction, kind quickfix) for the findings that have one fix:
// a GOTO or GOSUB to a label no line defines (the nearest label by edit distance), an IF
// without ENDIF (an ENDIF at the script's end, where its block now ends), a first word that
// is no command and no script (the nearest word of the language and the nearest script of
// the folder). Each is one edit that clears its finding.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "debugger/engine/engine.h"
#include "debugger/lsp/lsp.h"
#include "language/tvl_language.h"

namespace {

// Findings looked at in one request, and the folder's names weighed for a script: bounds on
// the work a hostile request causes.
constexpr size_t DIAGNOSTICS_MAX = 16;
constexpr size_t FOLDER_NAMES_MAX = 4096;
constexpr size_t COMPARED_MAX = 64;   // characters of a word compared

// The edit distance of two words, letter case ignored (their first COMPARED_MAX characters).
size_t distance(std::string_view a, std::string_view b) {
    a = a.substr(0, COMPARED_MAX);
    b = b.substr(0, COMPARED_MAX);
    size_t row[COMPARED_MAX + 1];
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            bool same = tolower(static_cast<unsigned char>(a[i - 1])) == tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The nearest of `names` to `word` that is not `word` itself (letter case ignored); "" for none.
template <typename Names>
std::string nearest(std::string_view word, const Names& names) {
    std::string best;
    size_t best_distance = SIZE_MAX;
    for (std::string_view name : names) {
        if (name.empty() || (name.size() == word.size() && strncasecmp(name.data(), word.data(), word.size()) == 0))
            continue;
        // The lengths' difference is a floor of the distance: a name that cannot be nearer is passed over.
        size_t a = std::min(word.size(), COMPARED_MAX), b = std::min(name.size(), COMPARED_MAX);
        if ((a > b ? a - b : b - a) >= best_distance) continue;
        size_t d = distance(word, name);
        if (d < best_distance) {
            best_distance = d;
            best = name;
        }
    }
    return best;
}

Json action(const LspDocument& doc, const Json& diagnostic, const std::string& title, const Json& range,
            const std::string& text) {
    Json edit = {{"range", range}, {"newText", text}};
    return {{"title", title},
            {"kind", "quickfix"},
            {"diagnostics", Json::array({diagnostic})},
            {"edit", {{"changes", {{doc.uri, Json::array({edit})}}}}}};
}

// The span of the word that the finding's range starts in, on its line.
LspSpan word_of(const LspDocument& doc, const Json& diagnostic) {
    LspSpan at = lsp_position_of(doc, diagnostic.at("range").at("start"));
    return lsp_word_at(doc, at.line, at.start, false);
}

std::string written(const LspDocument& doc, const LspSpan& span) {
    return std::string(lsp_line(doc, span.line).substr(static_cast<size_t>(span.start),
                                                       static_cast<size_t>(span.end - span.start)));
}

void fix_label(LspDocument& doc, const Json& diagnostic, Json& out) {
    LspSpan at = lsp_position_of(doc, diagnostic.at("range").at("start"));
    const LspOutline& o = lsp_outline(doc);
    const LspName* use = lsp_name_at(o.uses, at);
    if (!use) return;
    std::vector<std::string> labels;
    for (const LspName& def : o.labels) labels.push_back(written(doc, def.at));
    std::string label = nearest(use->name, labels);
    if (label.empty()) return;
    out.push_back(action(doc, diagnostic, "Go to the label " + label, lsp_range(doc, use->at), label));
}

// An ENDIF on a line of its own after the last, indented as its IF.
void fix_endif(LspDocument& doc, const Json& diagnostic, Json& out) {
    LspSpan at = lsp_position_of(doc, diagnostic.at("range").at("start"));
    std::string_view if_line = lsp_line(doc, at.line);
    std::string indent(if_line.substr(0, if_line.find_first_not_of(" \t")));
    std::string_view eol = "\n";
    if (doc.line_starts.size() > 1) {
        size_t first_end = doc.line_starts[1];
        if (first_end >= 2 && doc.text[first_end - 2] == '\r' && doc.text[first_end - 1] == '\n') eol = "\r\n";
        else if (doc.text[first_end - 1] == '\r') eol = "\r";
    }
    int32_t last = lsp_line_count(doc) - 1;
    auto end = static_cast<int32_t>(lsp_line(doc, last).size());
    std::string text = (end > 0 ? std::string(eol) : "") + indent + "ENDIF" + std::string(eol);
    Json point = lsp_position(doc, last, end);
    out.push_back(action(doc, diagnostic, "End the IF block at the end of the script",
                         {{"start", point}, {"end", point}}, text));
}

// The scripts of the document's folder: its regular files named *.tvl, any letter case.
std::vector<std::string> folder_scripts(const LspDocument& doc) {
    std::vector<std::string> names;
    if (doc.path.empty()) return names;
    std::string folder = doc.path.substr(0, doc.path.rfind('/') + 1);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return names;
    std::string self = doc.path.substr(folder.size());
    size_t seen = 0;
    while (dirent* e = readdir(dir)) {
        if (++seen > FOLDER_NAMES_MAX) break;
        size_t n = strlen(e->d_name);
        if (n < 5 || strcasecmp(e->d_name + n - 4, ".tvl") != 0 || self == e->d_name) continue;
        struct stat st;
        if (stat((folder + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.emplace_back(e->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

void fix_command(LspDocument& doc, const Json& diagnostic, Json& out) {
    LspSpan span = word_of(doc, diagnostic);
    std::string word = written(doc, span);
    if (word.empty()) return;
    std::vector<std::string_view> keywords;
    for (const TvlWord& w : tvl_language_words()) keywords.push_back(w.keyword);
    std::string keyword = nearest(word, keywords);
    // Written as the word was: in small letters when it has no capital.
    if (std::none_of(word.begin(), word.end(), [](char c) { return isupper(static_cast<unsigned char>(c)); }))
        for (char& c : keyword) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    Json range = lsp_range(doc, span);
    if (!keyword.empty()) out.push_back(action(doc, diagnostic, "Change to the command " + keyword, range, keyword));
    std::string script = nearest(word, folder_scripts(doc));
    if (!script.empty()) out.push_back(action(doc, diagnostic, "Change to the script " + script, range, script));
}

struct Fix {
    const char* code;
    void (*make)(LspDocument& doc, const Json& diagnostic, Json& out);
};
constexpr Fix FIXES[] = {
    {"undefined-label", fix_label},
    {"unclosed-if", fix_endif},
    {"bad-command", fix_command},
};

bool quickfix_wanted(const Json& context) {
    if (!context.is_object() || !context.contains("only") || !context["only"].is_array()) return true;
    for (const Json& kind : context["only"])
        if (kind.is_string() && (kind == "quickfix" || kind.get<std::string>().rfind("quickfix.", 0) == 0)) return true;
    return false;
}

}  // namespace

Json lsp_code_actions(const Json& params) {
    LspDocument& doc = lsp_request_document(params);
    Json out = Json::array();
    const Json context = params.value("context", Json::object());
    if (!quickfix_wanted(context) || !context.is_object() || !context.contains("diagnostics") ||
        !context["diagnostics"].is_array())
        return out;
    size_t looked = 0;
    for (const Json& d : context["diagnostics"]) {
        if (++looked > DIAGNOSTICS_MAX) break;
        if (!d.is_object() || !d.contains("code") || !d["code"].is_string() || !d.contains("range")) continue;
        for (const Fix& fix : FIXES)
            if (d["code"] == fix.code) fix.make(doc, d, out);
    }
    return out;
}
