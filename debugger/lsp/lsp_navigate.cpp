// Navigation over a document's labels and invoked scripts: definition, references, the
// outline of labels, highlights, renaming a label with its uses, and the IF blocks' folds
// (an invoked script's references and rename: lsp_calls.cpp).
#include <algorithm>

#include "debugger/engine/words.h"
#include "debugger/lsp/lsp.h"

namespace {

// Answers requests about a document from its outline, the lists of labels, label uses, invoked
// scripts and folds that lsp_outline gives. Those about a position go through place_of, and most
// then ask lsp_label_under for the label there; each_of_label turns that label's entries into
// locations, highlights or edits. Where no label is found, definition, references and rename try
// an invoked script instead. Labels are compared by the outline's name, which can differ from the
// text as written.
struct Place {
    LspDocument* doc;
    LspSpan at;   // the position (start == end)
};

Place place_of(const Json& params) {
    LspDocument& doc = lsp_request_document(params);
    if (!params.contains("position")) throw LspError{LSP_INVALID_PARAMS, "a request without a position"};
    return Place{&doc, lsp_position_of(doc, params["position"])};
}

}  // namespace

// `names` has to be sorted by line: the search halves its way to the first name of the line, then
// walks that line. Both ends count, so a name at columns 5 to 9 is found with the cursor at 9,
// just behind it; of two names that touch, the earlier in the list wins. The result points into
// `names` and is good only while that is unchanged.
const LspName* lsp_name_at(const std::vector<LspName>& names, const LspSpan& at) {
    auto it = std::lower_bound(names.begin(), names.end(), at.line,
                               [](const LspName& n, int32_t line) { return n.at.line < line; });
    for (; it != names.end() && it->at.line == at.line; ++it)
        if (it->at.start <= at.start && at.start <= it->at.end) return &*it;
    return nullptr;
}

// An empty string means no label here, and the callers branch on that.
std::string lsp_label_under(LspDocument& doc, const LspSpan& at) {
    const LspOutline& o = lsp_outline(doc);
    if (const LspName* n = lsp_name_at(o.labels, at)) return n->name;
    if (const LspName* n = lsp_name_at(o.uses, at)) return n->name;
    return "";
}

namespace {

Json location(const LspDocument& doc, const LspSpan& span) {
    return {{"uri", doc.uri}, {"range", lsp_range(doc, span)}};
}

// `make(name, is_definition)` for the definitions of `label` (with `definitions`) and its uses.
template <typename Make>
Json each_of_label(const LspOutline& o, const std::string& label, bool definitions, Make make) {
    // Definitions come first, then uses, each in outline order; a label defined twice gives both
    // definitions.
    Json list = Json::array();
    if (label.empty()) return list;
    if (definitions)
        for (const LspName& def : o.labels)
            if (def.name == label) list.push_back(make(def, true));
    for (const LspName& use : o.uses)
        if (use.name == label) list.push_back(make(use, false));
    return list;
}

}  // namespace

Json lsp_definition(const Json& params) {
    Place p = place_of(params);
    const LspOutline& o = lsp_outline(*p.doc);
    std::string label = lsp_label_under(*p.doc, p.at);
    if (!label.empty()) {
        // A label used but defined nowhere answers null and is not tried as a script name.
        const LspName* def = lsp_find_label(o, label);
        return def ? location(*p.doc, def->at) : Json(nullptr);
    }
    if (const LspName* script = lsp_name_at(o.scripts, p.at)) {
        std::string path = lsp_find_script(*p.doc, script->name);
        if (path.empty()) return nullptr;
        Json start = {{"line", 0}, {"character", 0}};
        return {{"uri", lsp_path_uri(path)}, {"range", {{"start", start}, {"end", start}}}};
    }
    return nullptr;
}

Json lsp_references(const Json& params) {
    Place p = place_of(params);
    const LspOutline& o = lsp_outline(*p.doc);
    std::string label = lsp_label_under(*p.doc, p.at);
    bool declaration = params.contains("context") && params["context"].is_object() &&
                       params["context"].value("includeDeclaration", false);
    // Null from the script lookup falls through to each_of_label, which makes an empty list of the
    // empty label.
    if (label.empty())
        if (Json scripts = lsp_script_references(*p.doc, p.at, declaration); !scripts.is_null()) return scripts;
    return each_of_label(o, label, declaration, [&](const LspName& n, bool) { return location(*p.doc, n.at); });
}

Json lsp_highlights(const Json& params) {
    Place p = place_of(params);
    const LspOutline& o = lsp_outline(*p.doc);
    std::string label = lsp_label_under(*p.doc, p.at);
    // Definitions are written (3), uses read (2).
    return each_of_label(o, label, true, [&](const LspName& n, bool def) {
        return Json{{"range", lsp_range(*p.doc, n.at)}, {"kind", def ? 3 : 2}};
    });
}

Json lsp_document_symbols(const Json& params) {
    LspDocument& doc = lsp_request_document(params);
    const LspOutline& o = lsp_outline(doc);
    Json list = Json::array();
    int32_t last = lsp_line_count(doc) - 1;
    for (size_t i = 0; i < o.labels.size(); ++i) {
        const LspName& label = o.labels[i];
        // A label's section runs to the line before the next label.
        int32_t end = i + 1 < o.labels.size() ? std::max(label.at.line, o.labels[i + 1].at.line - 1) : last;
        // The range takes whole lines, from column 0 to the length of the last one, so that it
        // encloses selectionRange, as the protocol requires.
        Json range = {{"start", lsp_position(doc, label.at.line, 0)},
                      {"end", lsp_position(doc, end, static_cast<int32_t>(lsp_line(doc, end).size()))}};
        list.push_back({{"name", label.name},
                        {"kind", 12},
                        {"range", range},
                        {"selectionRange", lsp_range(doc, label.at)}});
    }
    return list;
}

Json lsp_folding_ranges(const Json& params) {
    LspDocument& doc = lsp_request_document(params);
    Json list = Json::array();
    for (const LspFold& f : lsp_outline(doc).folds) list.push_back({{"startLine", f.first}, {"endLine", f.last}});
    return list;
}

Json lsp_prepare_rename(const Json& params) {
    Place p = place_of(params);
    const LspOutline& o = lsp_outline(*p.doc);
    const LspName* n = lsp_name_at(o.labels, p.at);
    if (!n) n = lsp_name_at(o.uses, p.at);
    if (!n) return lsp_script_prepare_rename(*p.doc, p.at);
    // The placeholder is cut from the line by the name's byte columns, not taken from n->name, so
    // that the user edits the spelling in the text.
    std::string_view line = lsp_line(*p.doc, n->at.line);
    std::string written(line.substr(static_cast<size_t>(n->at.start), static_cast<size_t>(n->at.end - n->at.start)));
    return {{"range", lsp_range(*p.doc, n->at)}, {"placeholder", written}};
}

Json lsp_rename(const Json& params) {
    Place p = place_of(params);
    const LspOutline& o = lsp_outline(*p.doc);
    std::string label = lsp_label_under(*p.doc, p.at);
    if (!params.contains("newName") || !params["newName"].is_string())
        throw LspError{LSP_INVALID_PARAMS, "rename needs a newName"};
    std::string name = params["newName"].get<std::string>();
    // The script rename gets the new name before the label rules below are applied, as those hold
    // for labels only.
    if (label.empty())
        if (Json script = lsp_script_rename(*p.doc, p.at, name); !script.is_null()) return script;
    if (label.empty()) throw LspError{LSP_INVALID_PARAMS, "there is no label or script name here to rename"};
    bool plain = !name.empty() && name[0] != ':';
    // The cast matters where char is signed: the bytes of a UTF-8 letter, such as 0xC3, would be
    // negative and count as control characters.
    for (char c : name)
        if (is_word_separator(c) || c == '$' || c == '\r' || static_cast<unsigned char>(c) < 0x20) plain = false;
    if (!plain)
        throw LspError{LSP_INVALID_PARAMS, "a label is one word without blanks, '$' or a leading ':'"};
    std::string key = lsp_label_key(name);
    // A new spelling with the same key is still the same label, so it is let through; without the
    // first test it would clash with itself.
    if (key != label && lsp_find_label(o, key))
        throw LspError{LSP_INVALID_PARAMS, "the label " + key + " exists already: GOTO and GOSUB could not tell them apart"};
    // Definitions and uses change in one answer, so no GOTO is left with the old name. The edits
    // carry the name as typed, not its key.
    Json edits = each_of_label(o, label, true, [&](const LspName& n, bool) {
        return Json{{"range", lsp_range(*p.doc, n.at)}, {"newText", name}};
    });
    return {{"changes", {{p.doc->uri, edits}}}};
}
