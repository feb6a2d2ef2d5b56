// format: the layout of a script (tvldebug --format, the language server's formatting). The
// lines are cut and classified as loading cuts and classifies them; what a line does never
// changes: only the leading blanks of a command line (which the emulator and the debugger
// skip), the blanks of a blank line, the letter case of a keyword and the end of the text.
#include <algorithm>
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
    bool odd = false;               // holds a control character but tab
    int32_t depth = 0;              // the open IF blocks around it
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

const char* fault_text(LineFault fault) {
    switch (fault) {
    case FAULT_ELSE_WITHOUT_IF: return "ELSE outside any IF block";
    case FAULT_ENDIF_WITHOUT_IF: return "ENDIF outside any IF block";
    case FAULT_SECOND_ELSE: return "a second ELSE in one IF block";
    default: return "IF without ENDIF";
    }
}

// One pass over the text: each line's edits as loading gives its pieces, the pairing of IF,
// ELSE and ENDIF, and the last line that holds more than blanks.
struct FormatPass {
    std::string_view text;
    const FormatOptions& options;
    FormatResult& result;
    BlockPairing pairing;
    std::vector<int32_t> open_ifs;   // the lines of the open blocks' IFs
    int32_t stop = -1;               // the first line whose IF, ELSE or ENDIF does not pair
    LineFault why = FAULT_NONE;
    // The last line that holds more than blanks (the first line until one does), where its
    // text ends, the line end to end the text with, and the edits up to it.
    int32_t kept = -1;
    size_t kept_end = 0;
    std::string_view kept_line_end = "\n", last_line_end;
    size_t kept_edits = 0;
};

// The number of leading blanks of a command line at its depth (ELSE and ENDIF stand with
// their IF), more than LINE_EXEC_MAX when they cannot fit.
size_t indent_width(const FormatOptions& options, const TextLine& line) {
    int32_t depth = line.depth;
    if (line.command_class == CLASS_ELSE || line.command_class == CLASS_ENDIF) --depth;
    if (depth <= 0) return 0;
    size_t step = options.tabs || options.indent < 1 ? 1 : static_cast<size_t>(options.indent);
    return static_cast<size_t>(depth) > LINE_EXEC_MAX / step ? LINE_EXEC_MAX + 1 : static_cast<size_t>(depth) * step;
}

void add_edit(FormatResult& result, int32_t line, size_t from, size_t to, std::string text) {
    result.edits.push_back(FormatEdit{line, from, to, std::move(text)});
}

// The edits of one line before any fault; true when it holds more than blanks.
bool format_line(FormatPass& pass, const TextLine& line, int32_t index) {
    const char* p = pass.text.data() + line.start;
    size_t lead = 0;
    while (lead < line.length && is_blank(p[lead])) ++lead;
    if (lead == line.length) {   // a blank line loses its blanks, unless loading makes lines of it
        if (lead > 0 && !line.odd && !line.pieces) add_edit(pass.result, index, line.start, line.start + lead, "");
        return false;
    }
    // Labels and comments stay where they are, and so do lines that loading cuts in pieces
    // or that hold a control character.
    if (line.command_class == CLASS_NONE || line.pieces || line.odd) return true;
    // Only the first LINE_EXEC_MAX characters of a line run: a line stays within them or
    // keeps its blanks, so that it runs the same text.
    size_t width = indent_width(pass.options, line);
    char blank = pass.options.tabs ? '\t' : ' ';
    auto same = [&] {
        if (lead != width) return false;
        for (size_t i = 0; i < lead; ++i)
            if (p[i] != blank) return false;
        return true;
    };
    if (line.length <= static_cast<size_t>(LINE_EXEC_MAX) && width + line.length - lead <= static_cast<size_t>(LINE_EXEC_MAX) &&
        !same())
        add_edit(pass.result, index, line.start, line.start + lead, std::string(width, blank));
    if (!line.keyword || pass.options.keyword_case == KEYWORD_CASE_KEEP) return true;
    size_t end = lead;
    while (end < line.length && !is_blank(p[end])) ++end;
    std::string word(p + lead, end - lead);
    bool upper = pass.options.keyword_case == KEYWORD_CASE_UPPER;
    for (char& c : word) c = static_cast<char>(upper ? toupper(static_cast<unsigned char>(c)) : tolower(static_cast<unsigned char>(c)));
    if (word != std::string_view(p + lead, end - lead)) add_edit(pass.result, index, line.start + lead, line.start + end, std::move(word));
    return true;
}

// A line whose pieces have all been read (and paired).
void finish_line(FormatPass& pass, const TextLine& line, int32_t index) {
    std::string_view line_end = pass.text.substr(line.start + line.length, line.end_length);
    if (pass.stop >= 0) return;
    if (format_line(pass, line, index) || pass.kept < 0) {
        pass.kept = index;
        pass.kept_end = line.start + line.length;
        pass.kept_line_end = !line_end.empty() ? line_end : !pass.last_line_end.empty() ? pass.last_line_end : "\n";
        pass.kept_edits = pass.result.edits.size();
    }
    if (!line_end.empty()) pass.last_line_end = line_end;
}

// Moves the pairing on by a piece of class `c` of line `index`.
void pair_piece(FormatPass& pass, int16_t c, int32_t index) {
    if (c != CLASS_IF && c != CLASS_ELSE && c != CLASS_ENDIF) return;
    LineFault fault = pair_block(pass.pairing, c);
    if (fault != FAULT_NONE) {
        pass.stop = index;
        pass.why = fault;
    } else if (c == CLASS_IF) {
        pass.open_ifs.push_back(index);
    } else if (c == CLASS_ENDIF) {
        pass.open_ifs.pop_back();
    }
}

void read_lines(FormatPass& pass) {
    FILE* file = fmemopen(const_cast<char*>(pass.text.data()), pass.text.size(), "r");
    if (!file) return;
    std::unique_ptr<line_reader::Buffer> buffer(new line_reader::Buffer);   // not cleared: the reader fills it
    line_reader::Reader r = line_reader::open(*buffer, file, 0);
    TextLine line;
    int32_t index = -1;
    size_t position = 0;
    bool line_open = false;   // the last piece did not end its line
    while (pass.stop < 0) {
        line_reader::fill(r);
        if (r.have == r.at) break;
        size_t stop = line_reader::stop(r);
        for (size_t at = r.at; at < stop && pass.stop < 0;) {
            const char* p = r.buffer + at;
            size_t chars, length;
            size_t used = line_reader::take_line(r, at, &chars, &length);
            // The reader lists where control characters are: most lines need no look at theirs.
            bool odd = line_reader::next_odd(r, at) < at + chars &&
                       std::any_of(p, p + chars, [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; });
            at += used;
            keywords::LineKind kind = keywords::line_kind<true>(p, length);
            if (line_open) {
                line.pieces = true;
                line.length += chars;
                line.odd = line.odd || odd;
            } else {
                line = TextLine{position, chars, 0, kind.command_class, kind.key->command != 0, false, odd, pass.pairing.depth};
                ++index;
            }
            line.end_length = used - chars;
            position += used;
            line_open = used == chars;
            pair_piece(pass, kind.command_class, index);
            if (!line_open) finish_line(pass, line, index);
        }
    }
    if (line_open && pass.stop < 0) finish_line(pass, line, index);
    fclose(file);
}

}  // namespace

FormatResult format_script(std::string_view text, const FormatOptions& options) {
    FormatResult result;
    if (text.empty()) return result;   // a file of no bytes stays one: loading refuses it
    FormatPass pass{text, options, result};
    read_lines(pass);
    if (pass.stop < 0 && !pass.open_ifs.empty()) pass.stop = pass.open_ifs.front();
    if (pass.stop >= 0) {
        while (!result.edits.empty() && result.edits.back().line >= pass.stop) result.edits.pop_back();
        result.stopped = pass.stop;
        result.reason = std::string(fault_text(pass.why)) + ": formatted up to it, the rest left as it is";
        return result;
    }
    // One line end after the last line that holds more than blanks: the blank lines after it go.
    result.edits.resize(pass.kept_edits);
    if (text.substr(pass.kept_end) != pass.kept_line_end)
        add_edit(result, pass.kept, pass.kept_end, text.size(), std::string(pass.kept_line_end));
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
