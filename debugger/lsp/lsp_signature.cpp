// Signature help (textDocument/signatureHelp): the forms of the command a line begins with,
// from the language table's synopsis (one form a line, or forms split by " | " where the
// next begins with the keyword), the argument the position is in marked.
#include <strings.h>

#include <algorithm>

#include "debugger/engine/engine.h"
#include "debugger/engine/words.h"
#include "debugger/lsp/lsp.h"
#include "language/tvl_language.h"

namespace {

// The forms of a synopsis.
std::vector<std::string_view> forms_of(const TvlWord& w) {
    std::vector<std::string_view> forms;
    std::string_view rest = w.synopsis;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        for (size_t bar; (bar = line.find(" | ")) != std::string_view::npos;) {
            std::string_view next = line.substr(bar + 3);
            if (next.size() < w.keyword.size() || strncasecmp(next.data(), w.keyword.data(), w.keyword.size()) != 0)
                break;
            forms.push_back(line.substr(0, bar));
            line = next;
        }
        forms.push_back(line);
    }
    return forms;
}

// The arguments of a form after its keyword, as offsets [start, end) in it: a blank ends one,
// except inside [brackets].
std::vector<std::pair<size_t, size_t>> arguments_of(std::string_view form) {
    std::vector<std::pair<size_t, size_t>> args;
    size_t i = form.find(' ');
    while (i != std::string_view::npos && i < form.size()) {
        while (i < form.size() && form[i] == ' ') ++i;
        if (i >= form.size()) break;
        size_t start = i;
        int depth = 0;
        for (; i < form.size() && (depth > 0 || form[i] != ' '); ++i)
            depth += form[i] == '[' ? 1 : form[i] == ']' ? -1 : 0;
        args.emplace_back(start, i);
    }
    return args;
}

}  // namespace

Json lsp_signature_help(const Json& params) {
    LspDocument& doc = lsp_request_document(params);
    if (!params.contains("position")) throw LspError{LSP_INVALID_PARAMS, "a request without a position"};
    LspSpan at = lsp_position_of(doc, params["position"]);
    std::string_view line = lsp_line(doc, at.line).substr(0, LINE_READ_MAX);
    auto cursor = static_cast<size_t>(std::min<int32_t>(at.start, static_cast<int32_t>(line.size())));
    size_t lead = 0;
    while (lead < line.size() && is_word_separator(line[lead])) ++lead;
    size_t word_end = lead;
    while (word_end < line.size() && !is_word_separator(line[word_end])) ++word_end;
    if (cursor <= word_end) return nullptr;   // on the command word itself: nothing to help with yet
    const TvlWord* w = tvl_language_find(line.substr(lead, word_end - lead));
    if (!w) return nullptr;
    // The argument in hand: the words that end before the position.
    int64_t active = 0;
    for (size_t i = word_end; i < cursor;) {
        while (i < cursor && is_word_separator(line[i])) ++i;
        if (i >= cursor) break;
        size_t start = i;
        while (i < line.size() && !is_word_separator(line[i])) ++i;
        if (i < cursor && start < i) ++active;
    }
    Json signatures = Json::array();
    int64_t chosen = -1;
    for (std::string_view form : forms_of(*w)) {
        Json parameters = Json::array();
        auto args = arguments_of(form);
        for (auto [start, end] : args)
            parameters.push_back({{"label", Json::array({start, end})}});
        if (chosen < 0 && static_cast<int64_t>(args.size()) > active) chosen = static_cast<int64_t>(signatures.size());
        int64_t mark = args.empty() ? 0 : std::min<int64_t>(active, static_cast<int64_t>(args.size()) - 1);
        signatures.push_back({{"label", std::string(form)},
                              {"documentation", std::string(w->description)},
                              {"parameters", std::move(parameters)},
                              {"activeParameter", mark}});
    }
    int64_t active_signature = chosen < 0 ? 0 : chosen;
    Json marked = signatures[static_cast<size_t>(active_signature)]["activeParameter"];
    return {{"signatures", std::move(signatures)}, {"activeSignature", active_signature}, {"activeParameter", marked}};
}
