// Semantic tokens (full and by range), for clients without the TextMate grammar: command
// words, labels and the words that use them, invoked scripts, variables, $n, quoted texts,
// carets, comments and numbers, read from each line's first 199 characters as the outline is.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "debugger/engine/engine.h"
#include "debugger/engine/words.h"
#include "debugger/lsp/lsp.h"
#include "language/tvl_language.h"

namespace {

// The legend's types, by their index in it.
enum TokenType : int8_t { T_KEYWORD, T_LABEL, T_VARIABLE, T_PARAMETER, T_STRING, T_CARET, T_COMMENT, T_NUMBER, T_SCRIPT };
// Indexed by TokenType, so the two lists must keep the same order: T_LABEL is 1 and is sent to the
// client as "function", T_SCRIPT is 8 and is sent as "namespace".
constexpr const char* TYPE_NAMES[] = {"keyword", "function", "variable", "parameter", "string",
                                      "regexp",  "comment",  "number",   "namespace"};
// A bit mask, not an index: bit 0 stands for the first entry of tokenModifiers in
// lsp_token_legend.
constexpr int MOD_DEFINITION = 1;

struct Token {
    int32_t start, end;   // byte columns
    int8_t type;
    int8_t modifiers;
};

bool blank(char c) { return c == ' ' || c == '\t'; }
bool word_char(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
bool caret_char(char c) { return isalpha(static_cast<unsigned char>(c)) || strchr("@[\\]^_", c) != nullptr; }

// The words of a command that its synopsis writes in capitals after the command itself
// (READHOST's UNTIL and TERMINATOR, FOR's IN, SEND's TO), and AND, OR, NOT in expressions.
bool is_keyword_of(const TvlWord& command, std::string_view word) {
    // A lone letter is never a keyword, even where the synopsis has a single capital standing by
    // itself.
    if (word.size() < 2) return false;
    if (command.command_class == TVL_CLASS_IF || command.keyword == "LET")
        for (const char* op : {"AND", "OR", "NOT"})
            if (word.size() == strlen(op) && strncasecmp(word.data(), op, word.size()) == 0) return true;
    // Each run of capitals in the synopsis is tried against the word. It counts only when no
    // letter or digit touches it, so the V of "Vn" is no match.
    std::string_view s = command.synopsis;
    for (size_t i = 0; i < s.size();) {
        size_t j = i;
        while (j < s.size() && isupper(static_cast<unsigned char>(s[j]))) ++j;
        bool whole = j - i == word.size() && (i == 0 || !isalnum(static_cast<unsigned char>(s[i - 1]))) &&
                     (j == s.size() || !isalnum(static_cast<unsigned char>(s[j])));
        // The command's own name is passed over, both at the start of the synopsis and where a
        // later form repeats it.
        if (whole && i != 0 && strncasecmp(s.data() + i, word.data(), word.size()) == 0 &&
            std::string_view(s.data() + i, word.size()) != command.keyword)
            return true;
        // j stands on a character that is no capital, or at the end, so the step past it loses
        // nothing and keeps the loop moving when the run is empty.
        i = j + 1;
    }
    return false;
}

// The outline's spans on `line` of `names` (in line order), from index `at` on.
void take_names(const std::vector<LspName>& names, size_t& at, int32_t line, int8_t type, int8_t modifiers,
                std::vector<Token>& out) {
    while (at < names.size() && names[at].at.line < line) ++at;
    // `at` stays behind the last name taken, so a caller must ask for lines in rising order; an
    // earlier line would find nothing.
    for (; at < names.size() && names[at].at.line == line; ++at)
        out.push_back(Token{names[at].at.start, names[at].at.end, type, modifiers});
}

// A quoted text from its opening quote at `i`: the text's pieces, with its $n and carets as
// tokens of their own. Returns the column after it.
size_t quoted(std::string_view t, size_t i, std::vector<Token>& out) {
    char quote = t[i];
    size_t piece = i, j = i + 1;
    // Ends the running piece of text before a special pair and starts the next piece after it. For
    // "a$1b" in its quotes, the pieces are text [0,2), parameter [2,4) and text [4,6).
    auto cut = [&](size_t at, size_t length, int8_t type) {
        if (at > piece) out.push_back(Token{static_cast<int32_t>(piece), static_cast<int32_t>(at), T_STRING, 0});
        out.push_back(Token{static_cast<int32_t>(at), static_cast<int32_t>(at + length), type, 0});
        piece = at + length;
    };
    // A text with no closing quote runs to the end of the line.
    while (j < t.size()) {
        char c = t[j];
        if (c == quote) {
            // A doubled quote belongs to the text and does not close it.
            if (j + 1 < t.size() && t[j + 1] == quote) {
                j += 2;
                continue;
            }
            ++j;
            break;
        }
        // Both characters of $$ are passed at once, otherwise the second $ of "$$1" would be taken
        // as the start of a $1.
        if (c == '$' && j + 1 < t.size() && t[j + 1] == '$') j += 2;
        else if (c == '$' && j + 1 < t.size() && isdigit(static_cast<unsigned char>(t[j + 1]))) cut(j, 2, T_PARAMETER), j += 2;
        else if (c == '^' && j + 1 < t.size() && caret_char(t[j + 1])) cut(j, 2, T_CARET), j += 2;
        else ++j;
    }
    if (j > piece) out.push_back(Token{static_cast<int32_t>(piece), static_cast<int32_t>(j), T_STRING, 0});
    return j;
}

// The tokens of one line, in column order.
void line_tokens(std::string_view t, const LspOutline& o, int32_t line, size_t (&at)[3], std::vector<Token>& out) {
    out.clear();
    t = t.substr(0, std::min(t.size(), static_cast<size_t>(LINE_READ_MAX)));
    size_t ws = 0;
    while (ws < t.size() && blank(t[ws])) ++ws;
    size_t we = ws;
    while (we < t.size() && !blank(t[we])) ++we;
    // The outline has already decided which words are labels, uses and scripts; they are gathered
    // here and merged into the scan below, so both features agree on them.
    std::vector<Token> named;
    take_names(o.labels, at[0], line, T_LABEL, MOD_DEFINITION, named);
    take_names(o.uses, at[1], line, T_LABEL, 0, named);
    take_names(o.scripts, at[2], line, T_SCRIPT, 0, named);
    if (ws == t.size()) return;
    auto rest_comment = [&](size_t from) {
        while (from < t.size() && blank(t[from])) ++from;
        if (from < t.size()) out.push_back(Token{static_cast<int32_t>(from), static_cast<int32_t>(t.size()), T_COMMENT, 0});
    };
    if (t[ws] == ';') {
        out.push_back(Token{static_cast<int32_t>(ws), static_cast<int32_t>(t.size()), T_COMMENT, 0});
        return;
    }
    if (t[ws] == ':') {
        // The outline's span starts after the colon, so the colon itself gets no token.
        out = named;   // the label, then the words after it, which nothing reads
        rest_comment(we);
        return;
    }
    // A first word that starts with $ is known only when the line runs, so it is not looked up.
    const TvlWord* command = t[ws] == '$' ? nullptr : tvl_language_find(t.substr(ws, we - ws));
    if (command) out.push_back(Token{static_cast<int32_t>(ws), static_cast<int32_t>(we), T_KEYWORD, 0});
    std::string_view keyword = command ? command->keyword : std::string_view();
    // V1 and the like are marked as variables only in these commands; elsewhere the same letters
    // may be plain text. FOR is handled below, for its first argument alone.
    bool variables = command && (command->command_class == TVL_CLASS_IF || keyword == "LET" ||
                                 command->command_class == TVL_CLASS_READHOST || keyword == "ACCEPT");
    bool bare_text = keyword == "DISPLAY" || (command && tvl_family(*command) == "CHDIR");
    // The word of a line that is itself a command: ON event COMMAND, FOR Vn IN pattern COMMAND.
    int command_word = keyword == "ON" ? 2 : keyword == "FOR" ? 4 : -1;
    size_t next_named = 0;
    int word = 0;
    bool texts = true;
    // Column 0 counts as following a blank, so a word or quote that opens the line is recognised.
    auto prev = [&](size_t i) { return i > 0 ? t[i - 1] : ' '; };
    // A line that is no command (an implicit invocation, a line of $n) is read from its start.
    for (size_t i = command ? we : ws; i < t.size();) {
        char c = t[i];
        while (next_named < named.size() && static_cast<size_t>(named[next_named].end) <= i) ++next_named;
        // A span from the outline is taken whole, before the character rules, so a label such as
        // 100 is not marked as a number.
        if (next_named < named.size() && static_cast<size_t>(named[next_named].start) == i) {
            out.push_back(named[next_named]);
            i = static_cast<size_t>(named[next_named].end);
            continue;
        }
        // False inside a longer word: in "A$1B" the B follows the 1 and gets no token of its own.
        bool starts = !word_char(prev(i));
        if (blank(c)) {
            ++i;
            continue;
        }
        // The command is word 0, since the scan starts after it. In "FOR V1 IN x DISPLAY", V1 is
        // word 1 and DISPLAY word 4, which is what command_word expects.
        if (blank(prev(i)) && i != ws) {
            ++word;
            // A bare text takes its quotes as they are.
            if (word == 1 && bare_text && c != '\'' && c != '"') texts = false;
        }
        // A quote opens a text only after a blank or one of these signs, so the apostrophe in
        // "don't" does not swallow the rest of the line.
        if ((c == '\'' || c == '"') && texts && (blank(prev(i)) || strchr("(,=+-*/<>", prev(i)))) {
            i = quoted(t, i, out);
            continue;
        }
        if (c == '$' && i + 1 < t.size() && t[i + 1] == '$') {
            i += 2;
        } else if (c == '$' && i + 1 < t.size() && isdigit(static_cast<unsigned char>(t[i + 1]))) {
            out.push_back(Token{static_cast<int32_t>(i), static_cast<int32_t>(i + 2), T_PARAMETER, 0});
            i += 2;
        } else if (c == '^' && i + 1 < t.size() && caret_char(t[i + 1])) {
            out.push_back(Token{static_cast<int32_t>(i), static_cast<int32_t>(i + 2), T_CARET, 0});
            i += 2;
        } else if (starts && word_char(c) && c != '$') {
            // The word stops at a $, so "V1$2" gives V1 and then the parameter $2.
            size_t j = i;
            while (j < t.size() && word_char(t[j]) && t[j] != '$') ++j;
            std::string_view w = t.substr(i, j - i);
            bool digits = std::all_of(w.begin(), w.end(), ::isdigit);
            // The size test matters: all_of is true for no characters, and a bare V would pass as
            // a variable.
            bool variable = w.size() > 1 && (w[0] == 'V' || w[0] == 'v') && std::all_of(w.begin() + 1, w.end(), ::isdigit);
            int8_t type = -1;
            if (digits) type = T_NUMBER;
            else if (variable && (variables || (keyword == "FOR" && word == 1))) type = T_VARIABLE;
            else if (command && ((word == command_word && tvl_language_find(w)) || is_keyword_of(*command, w))) type = T_KEYWORD;
            // A word of no known type is left without a token, and the client shows it as plain
            // text.
            if (type >= 0) out.push_back(Token{static_cast<int32_t>(i), static_cast<int32_t>(j), type, 0});
            i = j;
        } else {
            ++i;
        }
    }
    // tokens() sends each start relative to the one before it on the line, so the columns must
    // rise.
    std::sort(out.begin(), out.end(), [](const Token& a, const Token& b) { return a.start < b.start; });
}

// The tokens of lines [first, last] as the protocol's relative numbers.
std::string tokens(LspDocument& doc, int32_t first, int32_t last) {
    const LspOutline& o = lsp_outline(doc);
    size_t at[3] = {0, 0, 0};
    // The outline keeps its names in line order, which the binary search needs. Starting at
    // `first` spares a range request the walk over all earlier names.
    auto from = [&](const std::vector<LspName>& names) {
        return static_cast<size_t>(std::lower_bound(names.begin(), names.end(), first,
                                                    [](const LspName& n, int32_t line) { return n.at.line < line; }) -
                                   names.begin());
    };
    at[0] = from(o.labels);
    at[1] = from(o.uses);
    at[2] = from(o.scripts);
    std::string data = "{\"data\":[";
    std::vector<Token> line_out;
    int64_t last_line = 0, last_start = 0;
    bool any = false;
    // Enough for the longest entry: three 20-character numbers, two of at most 4, five commas and
    // the final null make 74.
    char number[80];
    // The size is tested between lines, so a very large answer ends after a whole line and is
    // still closed as valid JSON.
    for (int32_t n = first; n <= last && data.size() < LSP_MESSAGE_MAX; ++n) {
        std::string_view text = lsp_line(doc, n);
        line_tokens(text, o, n, at, line_out);
        // Byte columns already equal the client's units when it counts in UTF-8 or the line is
        // plain ASCII, so the costlier conversion is kept for the other lines.
        bool wide = !lsp.utf8 && doc.high_bytes > 0 &&
                    std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 127; });
        auto unit = [&](int32_t col) -> int64_t { return wide ? lsp_position(doc, n, col)["character"].get<int64_t>() : col; };
        for (const Token& k : line_out) {
            if (k.end <= k.start) continue;
            int64_t start = unit(k.start), length = unit(k.end) - start;
            int64_t delta_line = n - last_line, delta_start = delta_line == 0 ? start - last_start : start;
            snprintf(number, sizeof number, "%s%lld,%lld,%lld,%d,%d", any ? "," : "", static_cast<long long>(delta_line),
                     static_cast<long long>(delta_start), static_cast<long long>(length), k.type, k.modifiers);
            data += number;
            any = true;
            // Moved on only when a token is written, so lines without tokens add up in the next
            // delta_line.
            last_line = n;
            last_start = start;
        }
    }
    return data + "]}";
}

}  // namespace

// The client reads the numbers in the token data as positions in these lists, so they must match
// what tokens() writes.
Json lsp_token_legend() {
    Json types = Json::array();
    for (const char* t : TYPE_NAMES) types.push_back(t);
    return {{"tokenTypes", types}, {"tokenModifiers", Json::array({"definition"})}};
}

std::string lsp_semantic_tokens(const Json& params) {
    LspDocument& doc = lsp_request_document(params);
    return tokens(doc, 0, lsp_line_count(doc) - 1);
}

std::string lsp_semantic_tokens_range(const Json& params) {
    LspDocument& doc = lsp_request_document(params);
    // Params that are no object give a null range, which the check below turns into an
    // invalid-params error.
    const Json range = params.is_object() ? params.value("range", Json()) : Json();
    if (!range.is_object() || !range.contains("start") || !range.contains("end"))
        throw LspError{LSP_INVALID_PARAMS, "semanticTokens/range needs a range"};
    LspSpan start = lsp_position_of(doc, range["start"]);
    LspSpan end = lsp_position_of(doc, range["end"]);
    if (end.line < start.line) std::swap(start, end);
    // Only the lines of the range count: tokens outside its columns on the first and last line are
    // sent as well.
    return tokens(doc, start.line, end.line);
}
