// Formatting: textDocument/formatting and textDocument/rangeFormatting by the script
// formatter of tvldebug --format (engine/format.cpp), a step the client's tab size in
// blanks or a tab; the edits are the formatter's own, each a few bytes of a line, so that
// the cursor and marks stay. A text whose IF blocks do not pair is formatted up to the first
// that does not, and the client told why.
#include <algorithm>

#include "debugger/engine/engine.h"
#include "debugger/lsp/lsp.h"

namespace {

// More edits than this go out as one, the text from the first to the last of them: a
// script of millions of lines costs its text once, not an object a line.
constexpr size_t EDITS_MAX = 20000;

FormatOptions options_of(const Json& params) {
    FormatOptions options;
    options.keyword_case = static_cast<KeywordCase>(lsp.keyword_case);
    const Json o = params.value("options", Json::object());
    if (!o.is_object()) return options;
    if (o.contains("tabSize") && o["tabSize"].is_number_integer())
        options.indent = static_cast<int>(std::clamp<int64_t>(o["tabSize"].get<int64_t>(), 1, 16));
    if (o.contains("insertSpaces") && o["insertSpaces"].is_boolean()) options.tabs = !o["insertSpaces"].get<bool>();
    return options;
}

// The line and byte column of a byte offset of the text.
Json position_of(const LspDocument& doc, size_t offset) {
    auto it = std::upper_bound(doc.line_starts.begin(), doc.line_starts.end(), static_cast<uint32_t>(offset));
    auto line = static_cast<int32_t>(it - doc.line_starts.begin()) - 1;
    return lsp_position(doc, line, static_cast<int32_t>(offset - doc.line_starts[static_cast<size_t>(line)]));
}

// The edits of lines [first, last] (all for -1).
Json formatting(const Json& params, int32_t first, int32_t last) {
    LspDocument& doc = lsp_request_document(params);
    FormatResult result = format_script(doc.text, options_of(params));
    if (result.stopped >= 0 && (last < 0 || result.stopped <= last))
        lsp_notify("window/showMessage",
                   {{"type", 2},
                    {"message", "tvldebug: line " + std::to_string(result.stopped + 1) + ": " + result.reason}});
    std::vector<FormatEdit> in_range;
    for (FormatEdit& e : result.edits)
        if (last < 0 || (e.line >= first && e.line <= last)) in_range.push_back(std::move(e));
    auto edit = [&](size_t from, size_t to, std::string text) {
        return Json{{"range", {{"start", position_of(doc, from)}, {"end", position_of(doc, to)}}}, {"newText", std::move(text)}};
    };
    Json edits = Json::array();
    if (in_range.size() > EDITS_MAX) {
        size_t from = in_range.front().from, to = in_range.back().to;
        for (FormatEdit& e : in_range) {
            e.from -= from;
            e.to -= from;
        }
        edits.push_back(edit(from, to, format_apply(std::string_view(doc.text).substr(from, to - from), in_range)));
        return edits;
    }
    for (FormatEdit& e : in_range) edits.push_back(edit(e.from, e.to, std::move(e.text)));
    return edits;
}

}  // namespace

Json lsp_formatting(const Json& params) { return formatting(params, 0, -1); }

Json lsp_range_formatting(const Json& params) {
    LspDocument& doc = lsp_request_document(params);
    const Json& range = params.at("range");
    LspSpan start = lsp_position_of(doc, range.at("start"));
    LspSpan end = lsp_position_of(doc, range.at("end"));
    return formatting(params, std::min(start.line, end.line), std::max(start.line, end.line));
}
