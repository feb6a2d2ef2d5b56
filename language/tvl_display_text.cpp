// tvl_display_text: the text a DISPLAY line writes, as the emulator reads it: the quoted text
// (or the bare rest of the line) first, then $n replaced by the value of Vn, then the caret
// notation. The emulator's interpreter and every debugger front end take it from here.
#include <cctype>
#include <string>

#include "language/tvl_language.h"

namespace {

constexpr size_t LINE_MAX = 255;   // the interpreter refuses longer lines whole

bool blank(char c) { return c == ' ' || c == '\t'; }

// The control character that ^c stands for, or -1 when c makes none.
int control_char_of(char c) {
    if (c >= 'a' && c <= 'z') return c - 'a' + 1;
    if (c >= '@' && c <= '_') return c - '@';   // @ A..Z [ \ ] ^ _
    return -1;
}

}  // namespace

std::string tvl_text_dollars(std::string_view text, const TvlTextValues& values) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '$' && next == '$') {
            out.push_back('$');
            ++i;
        } else if (c == '$' && isdigit(static_cast<unsigned char>(next))) {
            std::string value;
            if (values.variable(values.context, next - '0', &value)) out += value;
            ++i;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string tvl_text_carets(std::string_view text, int escape) {
    std::string out;
    out.reserve(text.size());
    size_t n = text.size();
    auto is_escape = [&](size_t i) { return escape >= 0 && i < n && static_cast<unsigned char>(text[i]) == escape; };
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        bool after_escape = i > 0 && is_escape(i - 1);
        if (c == '^') {
            int t = after_escape || is_escape(i + 1) || i + 1 >= n ? -1 : control_char_of(text[i + 1]);
            if (t < 0) {
                out.push_back('^');
            } else {
                out.push_back(static_cast<char>(t));
                ++i;
            }
        } else if (is_escape(i)) {
            // E before a caret only makes it plain; a run of E is one escape character.
            if (!after_escape && !(i + 1 < n && text[i + 1] == '^')) out.push_back('\x1b');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool tvl_display_text(std::string_view args, const TvlTextValues& values, std::string* shown) {
    size_t at = 0;
    while (at < args.size() && blank(args[at])) ++at;
    std::string text;
    if (at < args.size() && (args[at] == '\'' || args[at] == '"')) {
        // One quoted text, the quote written twice standing for one, and nothing after it.
        char quote = args[at++];
        for (;; ++at) {
            if (at >= args.size()) return false;   // not closed
            if (args[at] != quote) {
                text.push_back(args[at]);
            } else if (at + 1 < args.size() && args[at + 1] == quote) {
                text.push_back(quote);
                ++at;
            } else {
                break;
            }
        }
        for (++at; at < args.size(); ++at)
            if (!blank(args[at])) return false;
    } else {
        text = args.substr(at);   // a bare text: the rest of the line, quotes and blanks included
    }
    // The escape character is asked for only when there is a text to translate.
    std::string expanded = tvl_text_dollars(text, values);
    *shown = expanded.empty() ? expanded : tvl_text_carets(expanded, values.escape(values.context));
    return true;
}

bool tvl_display_line_text(std::string_view line, const TvlTextValues& values, std::string* shown) {
    if (line.size() > LINE_MAX) return false;
    while (!line.empty() && (blank(line.back()) || line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    size_t at = 0;
    while (at < line.size() && blank(line[at])) ++at;
    size_t end = at;
    while (end < line.size() && !blank(line[end])) ++end;
    constexpr std::string_view keyword = "DISPLAY";
    if (end - at != keyword.size()) return false;
    for (size_t i = 0; i < keyword.size(); ++i)
        if (toupper(static_cast<unsigned char>(line[at + i])) != keyword[i]) return false;
    return tvl_display_text(line.substr(end), values, shown);
}
