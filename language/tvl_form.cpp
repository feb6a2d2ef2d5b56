// tvl_form: the form of a line as the bundled emulator's interpreter reads it (talvane/tvl*.cpp,
// transfer.cpp): the same words, texts, durations and expression grammar, without running
// anything. tvldebug --check reports a line whose form the emulator refuses with the
// emulator's own code; the corpus test in tests/language runs the same lines through a live
// emulator and compares.
#include <strings.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "language/tvl_form_quick.h"
#include "language/tvl_language.h"
#include "language/tvl_words.h"

namespace {

constexpr size_t LINE_MAX = 255;   // the interpreter's TVL_LINE_MAX
// The offset is 255, the first character past the limit, because no single place in the line is to
// blame.
constexpr TvlFormVerdict TOO_LONG{161, LINE_MAX, "the line is longer than 255 characters"};
constexpr int DEPTH_MAX = 64;      // nesting of parentheses, NOT and unary minus

// A cursor over the line. Since peek gives '\0' past the end, a form can test the next character
// without first asking end(). The struct is two plain values, so a copy reads ahead without moving
// the one it was copied from.
struct Reader {
    std::string_view line;
    size_t at;
    bool end() const { return at >= line.size(); }
    char peek(size_t ahead = 0) const { return at + ahead < line.size() ? line[at + ahead] : '\0'; }
    void blanks() {
        while (!end() && (line[at] == ' ' || line[at] == '\t')) ++at;
    }
};

// The reason is a view, not a copy, so the text given to refuse must outlive the fault. The
// callers here pass string literals.
struct Fault {
    bool found = false;
    size_t offset = 0;
    std::string_view why;
};

// What a line's end may carry after its text, dropped before the verdict.
inline bool trailing(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; }

// Returns false whatever happens, so that a form can record the fault and fail in one return. The
// first fault wins: a later refusal of the same line leaves the offset and reason as they are.
bool refuse(Fault& f, size_t offset, std::string_view why) {
    if (!f.found) f = {true, offset, why};
    return false;
}

// A word up to the next blank or tab; blanks after it skipped. Words and texts are views of
// the line: a verdict allocates nothing.
std::string_view take_word(Reader& r) {
    r.blanks();
    size_t from = r.at;
    while (!r.end() && r.peek() != ' ' && r.peek() != '\t') ++r.at;
    std::string_view word = r.line.substr(from, r.at - from);
    // Skipping the blanks here lets a caller use end() straight after a word to ask whether
    // anything follows it. It also puts r.at on the next word, ready to be saved as a fault's
    // offset.
    r.blanks();
    return word;
}

// A quoted text (the quote doubled inside stands for one; it ends at a blank or the line's
// end) or else a word. False for an unclosed quote or a quote run into a word. A quoted
// text's view holds it as written between its quotes: a doubled quote stays two characters,
// which changes neither whether the text is empty nor whether it is a word such as TO.
bool take_text(Reader& r, std::string_view* text, bool* quoted = nullptr) {
    // At the line's end this succeeds with an empty text, so a form that must have a text checks
    // end() or the text's emptiness itself. On failure the reader has already moved, which is why
    // callers save the offset first.
    r.blanks();
    *text = {};
    if (quoted) *quoted = false;
    char quote = r.peek();
    if (quote != '\'' && quote != '"') {
        *text = take_word(r);
        return true;
    }
    if (quoted) *quoted = true;
    size_t from = ++r.at;
    for (;;) {
        while (r.at < r.line.size() && r.line[r.at] != quote) ++r.at;   // texts are short
        if (r.end()) return false;
        // Past the line's end peek(1) is '\0', so a quote that is the last character closes the
        // text. In 'it''s' the search stops at index 3, sees the second quote, goes on from 5 and
        // closes at 6, leaving it''s as the view.
        if (r.peek(1) != quote) break;
        r.at += 2;
    }
    *text = r.line.substr(from, r.at - from);
    ++r.at;
    // A closing quote must be followed by a blank, a tab or the end: 'abc'x is refused rather than
    // read as two words.
    if (!r.end() && r.peek() != ' ' && r.peek() != '\t') return false;
    r.blanks();
    return true;
}

// Compares without regard to case. The sizes must agree first, so a word that only begins with the
// keyword does not match, and strncasecmp stays within a view that has no ending '\0'.
bool same(std::string_view word, const char* keyword) {
    return word.size() == strlen(keyword) && strncasecmp(word.data(), keyword, word.size()) == 0;
}

bool duration(std::string_view word) {
    int seconds;
    return tvl_duration_seconds(word, &seconds);
}

// hh:mm:ss, a time of day.
bool time_of_day(std::string_view view) {
    // sscanf needs an ending '\0', which a view into the line does not have.
    std::string word(view);
    int h, m, s;
    char extra;
    // The %c catches anything after the seconds: it would make four conversions, not three. So
    // 1:2:3 passes with its five characters, while 12:30 stops after two conversions and is
    // refused.
    if (word.size() < 5 || sscanf(word.c_str(), "%2d:%2d:%2d%c", &h, &m, &s, &extra) != 3) return false;
    // %2d by itself would also take a sign or leading blanks, as in +1:2:3, so each character must
    // be a digit or a colon.
    for (char c : word)
        if (c != ':' && (c < '0' || c > '9')) return false;
    return h >= 0 && h <= 23 && m >= 0 && m <= 59 && s >= 0 && s <= 59;
}

// This is for a variable that is a whole word of a command: V and one to three digits. LET's
// target and the variables inside an expression are read elsewhere, as a run of digits.
bool variable(std::string_view word) { return tvl_quick::variable(word.data(), word.size()); }

// The texts that caret notation leaves empty are the empty ones.
bool empty_text(std::string_view text) { return text.empty(); }

// --- the expression grammar of LET (talvane/tvl_expr.cpp), syntax only ---------------------

struct Expr {
    // A recursive descent with one method for each level, loosest first: OR, AND, NOT, one
    // comparison, + and -, * and /, unary minus, then a single value. The reader is a copy, while
    // the fault is the caller's own. A false from any level ends the whole parse.
    Reader r;
    Fault& fault;
    // Counts the levels open at this moment, not all those met: (1)+(2) never goes past 1. It is
    // lowered only on success, since a failure abandons the parse.
    int depth = 0;
    bool fail() { return refuse(fault, r.at, "not an expression here"); }
    bool at_word(const char* word) const {
        size_t n = strlen(word);
        // The length is compared first so that strncasecmp does not read beyond the line.
        if (r.line.size() - r.at < n || strncasecmp(r.line.data() + r.at, word, n) != 0) return false;
        char next = r.peek(n);
        // The keyword must end here, so ORDER is not OR and VALUE-1 is not VALUE. A parenthesis
        // may follow at once, as in NOT(V1).
        return !(isalnum(static_cast<unsigned char>(next)) || next == '_' || next == '-');
    }
    bool deeper() {
        // This bounds the recursion, and with it the stack a line can use. The 64th open level is
        // taken and the 65th refused.
        if (++depth > DEPTH_MAX) return refuse(fault, r.at, "nested more than 64 deep");
        return true;
    }

    bool primary() {
        r.blanks();
        char c = r.peek();
        if (c == '(') {
            if (!deeper()) return false;
            ++r.at;
            if (!expr()) return false;
            r.blanks();
            if (r.peek() != ')') return refuse(fault, r.at, "a parenthesis is not closed");
            ++r.at;
            --depth;
            return true;
        }
        if (c == '\'' || c == '"') {
            // The opening quote's offset is kept because an unclosed quote is only noticed at the
            // line's end, where the position would say little.
            size_t from = r.at++;
            for (;;) {
                if (r.end()) return refuse(fault, from, "a quote is not closed");
                // A doubled quote is stepped over as a pair; any other character moves one step
                // and ends the text if it is the quote. So '' is an empty text, while ''' is
                // unclosed. Unlike take_text, this needs no blank after the closing quote.
                if (r.peek() == c && r.peek(1) == c) r.at += 2;
                else if (r.line[r.at++] == c) return true;
            }
        }
        if (isdigit(static_cast<unsigned char>(c))) {
            while (isdigit(static_cast<unsigned char>(r.peek()))) ++r.at;
            if (isalpha(static_cast<unsigned char>(r.peek()))) return refuse(fault, r.at, "a letter right after a number");
            return true;
        }
        // The digit is part of the test so that VALUE, which also begins with V, falls through to
        // its own case below.
        if ((c == 'V' || c == 'v' || c == '$') && isdigit(static_cast<unsigned char>(r.peek(1)))) {
            ++r.at;
            while (isdigit(static_cast<unsigned char>(r.peek()))) ++r.at;
            if (isalpha(static_cast<unsigned char>(r.peek())) || r.peek() == '_')
                return refuse(fault, r.at, "a letter right after a variable");
            return true;
        }
        if (at_word("ERROR-CODE")) {
            r.at += strlen("ERROR-CODE");
            return true;
        }
        if (at_word("VALUE")) {
            r.at += 5;
            r.blanks();
            if (r.peek() != '(') return refuse(fault, r.at, "VALUE without (setting)");
            ++r.at;
            r.blanks();
            size_t from = r.at;
            while (isalnum(static_cast<unsigned char>(r.peek())) || r.peek() == '-' || r.peek() == '_') ++r.at;
            r.blanks();
            // The setting's name is checked only for its characters and for not being empty;
            // whether such a setting exists is not asked.
            if (r.at == from || r.peek() != ')') return refuse(fault, r.at, "VALUE without (setting)");
            ++r.at;
            return true;
        }
        return refuse(fault, r.at, "not a value: a number, 'text', Vn, $n, VALUE(setting), ERROR-CODE or (...)");
    }
    bool unary() {
        r.blanks();
        if (r.peek() != '-') return primary();
        // Each minus takes a level of its own, because unary calls itself: --1 uses two.
        if (!deeper()) return false;
        ++r.at;
        if (!unary()) return false;
        --depth;
        return true;
    }
    // Reads one or more operands of the next tighter level with any of the characters in ops
    // between them. An operator with no operand after it fails inside next, which records the
    // fault.
    bool chain(bool (Expr::*next)(), const char* ops) {
        if (!(this->*next)()) return false;
        for (;;) {
            r.blanks();
            // The end must be tested before strchr: peek gives '\0' there, and strchr finds the
            // '\0' that ends ops, so the end would pass for an operator.
            if (r.end() || !strchr(ops, r.peek())) return true;
            ++r.at;
            if (!(this->*next)()) return false;
        }
    }
    bool product() { return chain(&Expr::unary, "*/"); }
    bool sum() { return chain(&Expr::product, "+-"); }
    bool compare() {
        if (!sum()) return false;
        r.blanks();
        char a = r.peek(), b = r.peek(1);
        // The two-character operators are tried first, or <= would be read as < with a stray =
        // after it.
        if ((a == '<' && (b == '>' || b == '=')) || (a == '>' && b == '=')) r.at += 2;
        else if (a == '=' || a == '<' || a == '>') r.at += 1;
        else return true;
        // There is no loop, so comparisons do not chain: in 1 < 2 < 3 the second < is left over,
        // and expression refuses it.
        return sum();
    }
    bool negation() {
        r.blanks();
        // NOT stands above the comparison, so NOT V1 = 2 covers the whole of V1 = 2. It cannot
        // start an operand further down: 1 = NOT 2 is refused as not a value.
        if (!at_word("NOT")) return compare();
        if (!deeper()) return false;
        r.at += 3;
        if (!negation()) return false;
        --depth;
        return true;
    }
    // The same loop as chain, for operators that are words; at_word makes sure that the word ends
    // where the operator does.
    bool logical(bool (Expr::*next)(), const char* word) {
        if (!(this->*next)()) return false;
        for (;;) {
            r.blanks();
            if (!at_word(word)) return true;
            r.at += strlen(word);
            if (!(this->*next)()) return false;
        }
    }
    bool conjunction() { return logical(&Expr::negation, "AND"); }
    bool expr() { return logical(&Expr::conjunction, "OR"); }
};

bool expression(Reader& r, Fault& f) {
    Expr e{r, f};
    if (!e.expr()) return false;
    e.r.blanks();
    // The grammar stops without a fault at the first character it cannot use, as in 1 2, so what
    // is left over has to be refused here.
    if (!e.r.end()) return refuse(f, e.r.at, "something follows the expression");
    return true;
}

// --- the commands' forms: false (and the fault) when the emulator refuses -------------------

using Form = bool (*)(Reader&, Fault&);

bool let_form(Reader& r, Fault& f) {
    if (r.peek() != 'V' && r.peek() != 'v') return refuse(f, r.at, "LET needs a variable Vn");
    ++r.at;
    if (!isdigit(static_cast<unsigned char>(r.peek()))) return refuse(f, r.at, "LET needs a variable Vn");
    while (isdigit(static_cast<unsigned char>(r.peek()))) ++r.at;
    r.blanks();
    if (r.peek() != '=') return refuse(f, r.at, "LET needs = after the variable");
    ++r.at;
    r.blanks();
    // Tested here so that a missing expression gets its own reason instead of the general one from
    // primary.
    if (r.end()) return refuse(f, r.at, "LET needs an expression after =");
    return expression(r, f);
}

// A quoted text with nothing after it, or the rest of the line as written.
bool rest_or_text(Reader& r, Fault& f) {
    // Only a quote at the start matters. Text that begins otherwise is taken as it stands, quotes
    // inside it included, and so is an empty rest; a form that needs something there checks for
    // itself.
    if (r.peek() != '\'' && r.peek() != '"') return true;
    size_t from = r.at;
    std::string_view text;
    if (!take_text(r, &text) || !r.end()) return refuse(f, from, "an unclosed quote, or words after the quoted text");
    return true;
}

bool set_form(Reader& r, Fault& f) {
    if (take_word(r).empty()) return refuse(f, r.at, "SET needs a setting");
    // take_word has skipped the blanks after the setting, so being at the end means that no value
    // was given.
    if (r.end()) return refuse(f, r.at, "SET needs a value");
    return rest_or_text(r, f);
}

bool display_form(Reader& r, Fault& f) { return rest_or_text(r, f); }

bool anything_form(Reader&, Fault&) { return true; }

bool wait_form(Reader& r, Fault& f) {
    // The offset is saved before the word is taken, so that a fault points at the word's start and
    // not past it. The other forms do the same.
    size_t at = r.at;
    std::string_view word = take_word(r);
    if (word.empty()) return refuse(f, at, "WAIT needs a duration h:m:s or UNTIL hh:mm:ss");
    if (same(word, "UNTIL")) {
        at = r.at;
        std::string_view when = take_word(r);
        if (when.empty() || !r.end() || !time_of_day(when)) return refuse(f, at, "UNTIL needs a time of day hh:mm:ss");
        return true;
    }
    if (!duration(word)) return refuse(f, at, "not a duration h:m:s, m:s or s (a week at most)");
    if (r.end()) return true;
    at = r.at;
    if (!same(take_word(r), "FOR")) return refuse(f, at, "after the duration only FOR 'text'");
    at = r.at;
    std::string_view text;
    // The end is tested before take_text, which would accept a missing text as an empty one. An
    // explicit '' gets past this line and is refused by the next, with its own reason.
    if (r.end() || !take_text(r, &text) || !r.end()) return refuse(f, at, "FOR needs one text");
    if (empty_text(text)) return refuse(f, at, "FOR needs a text that is not empty");
    return true;
}

bool on_form(Reader& r, Fault& f) {
    // Only the presence of something after the event word is required; neither the event nor the
    // command is checked.
    if (take_word(r).empty() || r.end()) return refuse(f, r.at, "ON needs an event word and a command");
    return true;
}

bool chdir_form(Reader& r, Fault& f) {
    if (r.end()) return refuse(f, r.at, "a path is needed");
    size_t at = r.at;
    bool quoted = false;
    std::string_view path;
    if (r.peek() == '\'' || r.peek() == '"') {
        if (!take_text(r, &path, &quoted) || !r.end()) return refuse(f, at, "an unclosed quote, or words after the path");
        if (path.empty()) return refuse(f, at, "the path is empty");
    }
    // A path without quotes is the whole rest of the line, blanks included, so nothing more is
    // checked.
    return true;
}

bool drive_form(Reader& r, Fault& f) {
    if (!r.end()) return refuse(f, r.at, "nothing may follow the drive");
    return true;
}

// One text to send, and nothing after it.
bool transmit_text(Reader& r, Fault& f) {
    size_t at = r.at;
    std::string_view text;
    // A quoted empty text '' is accepted here, unlike after WAIT's FOR; only a missing text is
    // refused.
    if (r.end() || !take_text(r, &text) || !r.end()) return refuse(f, at, "one text to send is needed, and nothing after it");
    return true;
}

bool transmit_form(Reader& r, Fault& f) { return transmit_text(r, f); }

bool timed_transmit_form(Reader& r, Fault& f) {
    size_t at = r.at;
    if (!duration(take_word(r))) return refuse(f, at, "a time-out h:m:s, m:s or s comes first");
    return transmit_text(r, f);
}

bool readhost_form(Reader& r, Fault& f) {
    size_t at = r.at;
    if (!duration(take_word(r))) return refuse(f, at, "a time-out h:m:s, m:s or s comes first");
    at = r.at;
    if (!variable(take_word(r))) return refuse(f, at, "a variable Vn follows the time-out");
    // UNTIL and TERMINATOR may come in either order. Once its flag is set, a repeated word matches
    // neither branch and falls to the refusal, whose offset is still that of the word itself.
    bool until = false, terminator = false;
    while (!r.end()) {
        at = r.at;
        std::string_view word = take_word(r);
        if (same(word, "UNTIL") && !until) {
            std::string_view chars;
            // The offset moves on to the argument, so a fault in it is not reported at the
            // keyword.
            at = r.at;
            if (!take_text(r, &chars)) return refuse(f, at, "an unclosed quote");
            if (empty_text(chars)) return refuse(f, at, "UNTIL needs the characters that end the read");
            until = true;
        } else if (same(word, "TERMINATOR") && !terminator) {
            at = r.at;
            if (!variable(take_word(r))) return refuse(f, at, "TERMINATOR needs a variable Vn");
            terminator = true;
        } else {
            return refuse(f, at, "only UNTIL 'chars' and TERMINATOR Vn, once each, follow the variable");
        }
    }
    return true;
}

bool accept_form(Reader& r, Fault& f) {
    size_t at = r.at;
    if (!variable(take_word(r))) return refuse(f, at, "ACCEPT needs a variable Vn");
    // The variable may stand alone or be followed by exactly one text.
    return r.end() || transmit_text(r, f);
}

// FROM [TO] DEST [ASCII|BINARY] [REPLACE] (talvane/transfer.cpp).
bool transfer_form(Reader& r, Fault& f, bool receive) {
    size_t at = r.at;
    std::string_view from, to;
    if (!take_text(r, &from) || from.empty()) return refuse(f, at, "the file to send or receive is missing");
    at = r.at;
    if (!take_text(r, &to)) return refuse(f, at, "an unclosed quote");
    // TO is skipped only if something follows it. In SEND A TO B the destination is B, but in SEND
    // A TO it is TO itself.
    if (same(to, "TO") && !r.end() && !take_text(r, &to)) return refuse(f, at, "an unclosed quote");
    if (to.empty()) return refuse(f, at, "the destination is missing");
    bool mode = false, replace = false;
    while (!r.end()) {
        at = r.at;
        std::string_view word = take_word(r);
        // One flag serves both words, so ASCII followed by BINARY is refused just like ASCII given
        // twice.
        if (!mode && (same(word, "ASCII") || same(word, "BINARY"))) mode = true;
        else if (receive && !replace && same(word, "REPLACE")) replace = true;
        else return refuse(f, at, receive ? "only ASCII or BINARY and REPLACE, once each, follow the names"
                                          : "only ASCII or BINARY follows the names");
    }
    return true;
}
bool send_form(Reader& r, Fault& f) { return transfer_form(r, f, false); }
bool receive_form(Reader& r, Fault& f) { return transfer_form(r, f, true); }

struct FamilyForm {
    std::string_view family;
    Form form;
};
// Keyed by family, not by keyword, so the words that tvl_family puts together share one form.
// Where a family appears twice the first row counts.
constexpr FamilyForm FORMS[] = {
    {"LET", let_form},         {"SET", set_form},           {"DISPLAY", display_form},
    {"WAIT", wait_form},       {"BACKGROUND", anything_form}, {"CONTINUE", anything_form},
    {"ON", on_form},           {"CHDIR", chdir_form},       {"A:", drive_form},
    {"TRANSMIT", transmit_form}, {"WTRANSMIT", timed_transmit_form}, {"PTRANSMIT", transmit_form},
    {"READHOST", readhost_form}, {"ACCEPT", accept_form},   {"SEND", send_form},
    {"RECEIVE", receive_form},
};

// The form of each row of the language table, by its index (null for the words the emulator
// does not run).
constexpr std::array<Form, TVL_WORD_COUNT> forms_of_words() {
    std::array<Form, TVL_WORD_COUNT> forms{};
    for (size_t i = 0; i < TVL_WORD_COUNT; ++i)
        for (const FamilyForm& form : FORMS)
            if (!forms[i] && form.family == tvl_family(TVL_WORDS[i])) forms[i] = form.form;
    return forms;
}
// Built at compile time, so finding a line's form is a single lookup by the word's position in
// TVL_WORDS.
constexpr std::array<Form, TVL_WORD_COUNT> FORM_OF = forms_of_words();

// Every word the emulator runs has its form here.
constexpr bool every_word_has_a_form() {
    for (const TvlWord& w : TVL_WORDS) {
        bool found = !w.in_emulator;
        for (const FamilyForm& form : FORMS) found |= form.family == tvl_family(w);
        if (!found) return false;
    }
    return true;
}
// A word added to the language table for the emulator, but with no family in FORMS, stops the
// build here.
static_assert(every_word_has_a_form(), "a word the emulator runs without its form");

}  // namespace

// *seconds is written only on success. 1:30 gives 90; 168:00:00 is 604800, exactly a week, and is
// taken, while 168:00:01 is refused.
bool tvl_duration_seconds(std::string_view word, int* seconds) {
    return tvl_quick::duration_seconds(word.data(), word.size(), seconds);
}

TvlFormVerdict tvl_form_verdict(std::string_view line) { return tvl_form_verdict(line, nullptr); }

// Code 0 accepts the line, 160 means an unknown word and 161 a bad form. If `first` is given, it
// must be a row of TVL_WORDS itself, since its index is found by pointer subtraction, and the
// line's first word must be that row's keyword: neither is checked. With null the word is looked
// up.
TvlFormVerdict tvl_form_verdict(std::string_view line, const TvlWord* first) {
    // Measured before the trailing blanks are dropped: 250 characters and 6 blanks are too long.
    if (line.size() > LINE_MAX) return TOO_LONG;
    while (!line.empty() && trailing(line.back())) line.remove_suffix(1);
    Reader r{line, 0};
    r.blanks();
    // Blank lines and lines that start with a semicolon have no form to check.
    if (r.end() || r.peek() == ';') return {0, 0, ""};
    size_t start = r.at;
    if (first) r.at += first->keyword.size();   // the word is the row's keyword
    else
        while (!r.end() && r.peek() != ' ' && r.peek() != '\t') ++r.at;
    const TvlWord* w = first ? first : tvl_language_find(line.substr(start, r.at - start));
    if (!w || !w->in_emulator) return {160, start, "the bundled emulator does not run this word"};
    r.blanks();
    Form form = FORM_OF[static_cast<size_t>(w - TVL_WORDS)];
    if (!form) return {0, 0, ""};   // not reached: every_word_has_a_form
    Fault fault;
    if (form(r, fault)) return {0, 0, ""};
    return {161, fault.offset, fault.why};
}

// --- the common path: the shapes most lines have, accepted without the grammar ---------------

TvlFormVerdict tvl_form_verdict_padded(std::string_view line, const TvlWord* first, size_t lead) {
    // Here `first` must not be null, and `lead` is where its keyword starts in the line. The
    // line's buffer needs the padding that the quick matchers read into.
    size_t n = line.size();
    // An empty or overlong line, or one with something to trim at its end, goes the full way: the
    // matchers expect the last character to belong to the text.
    if (n <= LINE_MAX && n > 0 && !trailing(line[n - 1])) {
        // NONE is zero, so a word without a quick matcher skips this block.
        if (tvl_quick::Quick quick = tvl_quick::of(first)) {
            size_t at = tvl_quick::skip_blanks(line.data(), lead + first->keyword.size(), n);
            if (tvl_quick::taken(quick, line.data(), at, n)) return {0, 0, ""};
        }
    }
    return tvl_form_verdict(line, first);
}

TvlFormVerdict tvl_condition_verdict(std::string_view condition) {
    // The LET is made in place (a condition that makes it longer than a line is refused
    // for its length alone), with the LET row found once.
    constexpr std::string_view prefix = "LET V1 = (";
    static const TvlWord* const let_row = tvl_language_find("LET");
    char let[LINE_MAX + 1];
    // The prefix is 10 characters and the closing parenthesis one, so a condition of 244
    // characters just fits. The added parentheses also use one of the 64 levels, leaving 63 to the
    // condition.
    size_t size = prefix.size() + condition.size() + 1;
    TvlFormVerdict v = TOO_LONG;
    if (size <= LINE_MAX) {
        memcpy(let, prefix.data(), prefix.size());
        memcpy(let + prefix.size(), condition.data(), condition.size());
        let[size - 1] = ')';
        v = tvl_form_verdict(std::string_view(let, size), let_row);
    }
    // Turns the offset in the made-up LET into one in the condition. The test keeps the unsigned
    // subtraction from wrapping if the fault lies within the prefix.
    v.offset = v.offset >= prefix.size() ? v.offset - prefix.size() : 0;
    // A fault can lie past the added parenthesis. The condition (1 becomes LET V1 = ((1), where
    // the missing parenthesis is noticed at 13; less 10 that is 3, which is cut to the condition's
    // length, 2.
    if (v.offset > condition.size()) v.offset = condition.size();
    return v;
}
