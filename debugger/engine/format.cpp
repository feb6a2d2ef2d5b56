// format: the layout of a script (tvldebug --format, the language server's formatting). The
// lines are cut and classified as loading cuts and classifies them; what a line does never
// changes: only the leading blanks of a command line (which the emulator and the debugger
// skip), the blanks of a blank line, the letter case of a keyword and the end of the text.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "debugger/engine/engine.h"
#include "debugger/engine/keywords.h"
#include "debugger/engine/line_reader.h"

namespace {

// A line of the text as its line ends cut it, and the first of the pieces that loading makes
// of it (a line longer than LINE_READ_MAX is loaded as several).
struct TextLine {
    size_t start = 0, length = 0;   // its characters, without the line end
    size_t end_length = 0;          // LF 1, CR LF 2, lone CR 1, none 0
    int16_t command_class = CLASS_NONE;
    bool keyword = false;           // its first word is a keyword of the command table
    bool pieces = false;            // loaded as more than one line
    int32_t depth = 0;              // the open IF blocks around it
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A character that no formatting touches a line around: a control character but tab.
bool plain_text(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) < 0x20 && p[i] != '\t') return false;
    return true;
}

const char* fault_text(LineFault fault) {
    switch (fault) {
    case FAULT_ELSE_WITHOUT_IF: return "ELSE outside any IF block";
    case FAULT_ENDIF_WITHOUT_IF: return "ENDIF outside any IF block";
    case FAULT_SECOND_ELSE: return "a second ELSE in one IF block";
    default: return "IF without ENDIF";
    }
}

// The lines of `text` with the classes loading gives them, and where the pairing of IF, ELSE
// and ENDIF first fails (`stop`, -1 when they pair, `why` the fault).
struct Layout {
    std::vector<TextLine> lines;
    int32_t stop = -1;
    LineFault why = FAULT_NONE;
};

void read_layout(std::string_view text, Layout& out) {
    FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (!file) return;
    auto buffer = std::make_unique<line_reader::Buffer>();
    line_reader::Reader r = line_reader::open(*buffer, file, 0);
    BlockPairing pairing;
    std::vector<int32_t> open_ifs;   // the lines of the open blocks' IFs
    size_t position = 0;
    bool line_open = false;   // the last piece did not end its line
    for (;;) {
        line_reader::fill(r);
        if (r.have == r.at) break;
        size_t stop = line_reader::stop(r);
        for (size_t at = r.at; at < stop;) {
            const char* p = buffer->bytes + at;
            size_t chars, length;
            size_t used = line_reader::take_line(r, at, &chars, &length);
            at += used;
            keywords::LineKind kind = keywords::line_kind<true>(p, length);
            if (line_open) {
                TextLine& line = out.lines.back();
                line.pieces = true;
                line.length += chars;
                line.end_length = used - chars;
            } else {
                TextLine line;
                line.start = position;
                line.length = chars;
                line.end_length = used - chars;
                line.command_class = kind.command_class;
                line.keyword = kind.key->entry != nullptr;
                line.depth = pairing.depth;
                out.lines.push_back(line);
            }
            position += used;
            line_open = used == chars;
            int16_t c = kind.command_class;
            if (out.stop >= 0 || (c != CLASS_IF && c != CLASS_ELSE && c != CLASS_ENDIF)) continue;
            auto index = static_cast<int32_t>(out.lines.size() - 1);
            LineFault fault = pair_block(pairing, c);
            if (fault != FAULT_NONE) {
                out.stop = index;
                out.why = fault;
            } else if (c == CLASS_IF) {
                open_ifs.push_back(index);
            } else if (c == CLASS_ENDIF) {
                open_ifs.pop_back();
            }
        }
    }
    fclose(file);
    if (out.stop < 0 && !open_ifs.empty()) out.stop = open_ifs.front();
}

// The leading blanks of a command line at `depth`: ELSE and ENDIF stand with their IF.
std::string indent_of(const FormatOptions& options, const TextLine& line) {
    int32_t depth = line.depth;
    if (line.command_class == CLASS_ELSE || line.command_class == CLASS_ENDIF) --depth;
    if (depth <= 0) return "";
    size_t step = options.tabs ? 1 : static_cast<size_t>(options.indent);
    size_t width = static_cast<size_t>(depth) * step;
    if (width > static_cast<size_t>(LINE_EXEC_MAX)) width = LINE_EXEC_MAX + 1;   // never fits
    return std::string(width, options.tabs ? '\t' : ' ');
}

void add_edit(FormatResult& result, int32_t line, size_t from, size_t to, std::string text) {
    result.edits.push_back(FormatEdit{line, from, to, std::move(text)});
}

// The edits of one line that no fault stops.
void format_line(std::string_view text, const TextLine& line, int32_t index, const FormatOptions& options,
                 FormatResult& result) {
    const char* p = text.data() + line.start;
    if (line.pieces || !plain_text(p, line.length)) return;
    size_t lead = 0;
    while (lead < line.length && is_blank(p[lead])) ++lead;
    if (line.command_class == CLASS_NONE) {
        // A blank line loses its blanks; labels and comments stay where they are.
        if (lead == line.length && lead > 0) add_edit(result, index, line.start, line.start + lead, "");
        return;
    }
    // Only the first LINE_EXEC_MAX characters of a line run: a line stays within them or
    // keeps its blanks, so that it runs the same text.
    std::string indent = indent_of(options, line);
    if (line.length <= static_cast<size_t>(LINE_EXEC_MAX) &&
        indent.size() + line.length - lead <= static_cast<size_t>(LINE_EXEC_MAX) &&
        std::string_view(p, lead) != indent)
        add_edit(result, index, line.start, line.start + lead, indent);
    if (!line.keyword || options.keyword_case == KEYWORD_CASE_KEEP) return;
    size_t end = lead;
    while (end < line.length && !is_blank(p[end])) ++end;
    std::string word(p + lead, end - lead);
    for (char& c : word)
        c = static_cast<char>(options.keyword_case == KEYWORD_CASE_UPPER ? toupper(static_cast<unsigned char>(c))
                                                                          : tolower(static_cast<unsigned char>(c)));
    if (word != std::string_view(p + lead, end - lead))
        add_edit(result, index, line.start + lead, line.start + end, std::move(word));
}

}  // namespace

FormatResult format_script(std::string_view text, const FormatOptions& options) {
    FormatResult result;
    if (text.empty()) return result;   // a file of no bytes stays one: loading refuses it
    Layout layout;
    read_layout(text, layout);
    auto count = static_cast<int32_t>(layout.lines.size());
    int32_t until = layout.stop >= 0 ? layout.stop : count;
    for (int32_t i = 0; i < until; ++i) format_line(text, layout.lines[static_cast<size_t>(i)], i, options, result);
    if (layout.stop >= 0) {
        result.stopped = layout.stop;
        result.reason = std::string(fault_text(layout.why)) + ": formatted up to it, the rest left as it is";
        return result;
    }
    // One line end after the last line that holds more than blanks (the first line when none
    // does: the text keeps a line, which loading takes).
    int32_t last = count - 1;
    auto blank = [&](const TextLine& l) {
        for (size_t i = 0; i < l.length; ++i)
            if (!is_blank(text[l.start + i])) return false;
        return true;
    };
    while (last > 0 && blank(layout.lines[static_cast<size_t>(last)])) --last;
    while (!result.edits.empty() && result.edits.back().line > last) result.edits.pop_back();
    const TextLine& kept = layout.lines[static_cast<size_t>(last)];
    std::string_view end = "\n";
    for (const TextLine& l : layout.lines)
        if (l.end_length > 0) {
            end = text.substr(l.start + l.length, l.end_length);
            if (&l >= &kept) break;   // the kept line's own end, else the last one before it
        }
    size_t from = kept.start + kept.length;
    if (text.substr(from) != end) add_edit(result, last, from, text.size(), std::string(end));
    return result;
}

std::string format_apply(std::string_view text, const std::vector<FormatEdit>& edits) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    size_t at = 0;
    for (const FormatEdit& e : edits) {
        out.append(text.substr(at, e.from - at));
        out += e.text;
        at = e.to;
    }
    out.append(text.substr(at));
    return out;
}
