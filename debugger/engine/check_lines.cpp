// tvldebug --check on the lines of one script, in one pass of the index's line reader: the
// load-time warnings at their lines, jump targets and labels, invoked scripts, variable
// numbers, lines the debugger cuts, and the lines whose form the emulator refuses
// (language/tvl_form.cpp).
//
// A jump may name a label further down, and a control character anywhere makes the file no
// script (its only finding), so the findings of the pass are held as events and given out
// in order once the file has been read: a jump whose label was not defined yet is decided
// then, and an invocation is followed then, in its place among the findings.
#include <strings.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/engine/keywords.h"
#include "debugger/engine/line_reader.h"
#include "debugger/engine/words.h"
#include "language/tvl_form_quick.h"
#include "language/tvl_language.h"

namespace {

// What the pass found, in the order of the lines.
enum EventKind : uint8_t {
    EVENT_FINDING,      // `text` at its place
    EVENT_TARGET,       // `text` unless a label `name` is defined (known at the end)
    EVENT_INVOCATION,   // the script `name` followed, or `text` when it cannot be found
};

struct Event {
    EventKind kind;
    CheckSeverity severity;
    bool piece_starts;   // the first event of its piece: the check may stop before it
    bool chain;          // an invocation by CHAIN
    int32_t line, col;
    std::string text, name;
};

void upper(char* text) {
    for (; *text; ++text) *text = static_cast<char>(toupper(static_cast<unsigned char>(*text)));
}

// Where the open IF blocks are, to name them (the pairing itself is the load-time rule's).
constexpr size_t BLOCKS_NAMED = 64;

struct OpenBlock {
    int32_t if_line, if_col, else_line;
};

// Which variable words a keyword's line names (by the keyword's index in keywords::table).
enum VariableRule : uint8_t { VARIABLES_NONE, VARIABLES_LINE, VARIABLES_FOR };

// What a keyword's line needs to be known clean on the quick path (quiet_line): its family's
// quick matcher; ANYTHING for a line that is quiet_piece's whatever follows the keyword,
// NONE for one that needs the whole check.
struct LaneRow {
    tvl_quick::Quick quick;
    bool variables;   // the line names variables (VARIABLES_LINE)
    uint8_t keyword_length;
    const TvlWord* form;   // the row whose form decides what the matcher does not take, or null
};

}  // namespace

// What each keyword's line needs, by the keyword's index in keywords::table (make_rules).
struct CheckKeywordTables {
    VariableRule rules[keywords::COUNT + 1];
    const TvlWord* words[keywords::COUNT + 1];   // the language's row of each keyword
    LaneRow lanes[keywords::COUNT + 1];
};

namespace {

struct Checker {
    CheckRun* run;
    int variables;   // the check's count of variables
    const char* path;
    // The piece being read: at most LINE_READ_MAX characters of a line of the file.
    const char* piece;
    size_t length;
    int32_t line;      // 1-based line of the file
    int32_t col0;      // characters of that line before this piece
    bool piece_open;   // no event of the piece yet
    bool have_text;    // text and exec hold the piece
    char text[LINE_BUFFER_SIZE];
    char exec[LINE_EXEC_MAX + 1];   // what a run executes of the piece

    std::unordered_map<std::string, int32_t> labels;   // upper case -> the first line defining it
    std::vector<Event> events;
    size_t findings;               // events of kind EVENT_FINDING
    std::vector<OpenBlock> open;   // the outermost BLOCKS_NAMED open blocks
    OpenBlock closed;              // the block the last ENDIF closed (else_line: the ENDIF's)
    BlockPairing pairing;          // IF, ELSE and ENDIF as the load-time rule pairs them
    VariableRule rules[keywords::COUNT + 1];
    const TvlWord* words[keywords::COUNT + 1];   // the language's row of each keyword
    LaneRow lanes[keywords::COUNT + 1];

    Event& add(EventKind kind, int32_t col_in_piece, CheckSeverity severity) {
        events.push_back(Event{kind, severity, piece_open, false, line, col0 + col_in_piece, {}, {}});
        piece_open = false;
        return events.back();
    }
    void report(int32_t col_in_piece, CheckSeverity severity, const char* format, ...)
        __attribute__((format(printf, 4, 5))) {
        char out[600];
        va_list args;
        va_start(args, format);
        vsnprintf(out, sizeof out, format, args);
        va_end(args);
        add(EVENT_FINDING, col_in_piece, severity).text = out;
        ++findings;
    }
    // The piece as a terminated string, and its executed part, made when first needed.
    void need_text() {
        if (have_text) return;
        memcpy(text, piece, length);
        text[length] = '\0';
        size_t executed = std::min(length, static_cast<size_t>(LINE_EXEC_MAX));
        memcpy(exec, piece, executed);
        exec[executed] = '\0';
        have_text = true;
    }
    // Column (1-based, in the piece) of word `index` of the executed text, and the word.
    bool word(int index, char* out, size_t size, int32_t* col) {
        need_text();
        size_t word_length = 0;
        const char* at = word_at(exec, index, &word_length);
        if (!at) {
            if (size) out[0] = '\0';
            return false;
        }
        copy_word(exec, index, out, size);
        *col = static_cast<int32_t>(at - exec) + 1;
        return true;
    }
    // The keyword: the executed text's first word, or the piece's when blanks fill the
    // executed text (the command starts past it).
    void keyword(char* out, size_t size, int32_t* col) {
        if (word(0, out, size, col)) return;
        size_t word_length = 0;
        if (const char* at = word_at(text, 0, &word_length)) *col = static_cast<int32_t>(at - text) + 1;
        copy_word(text, 0, out, size);
    }
};

// A byte that no text file holds: a control character other than tab, the line ends, form
// feed, escape and DOS's end-of-file mark.
inline bool binary_byte(unsigned char b) {
    return b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != 0x1a && b != 0x1b;
}

// The first such byte of `buffer` from `from` to `have`, or `have`; looked for in a line
// that holds a control character other than tab and LF (line_reader::next_odd).
size_t find_binary(const char* buffer, size_t from, size_t have) {
    while (from < have && !binary_byte(static_cast<unsigned char>(buffer[from]))) ++from;
    return from;
}

// The label a piece defines (its first word begins with ":"), upper case, or false.
bool label_of_piece(const Checker& c, size_t lead, char* name) {
    if (lead >= c.length || c.piece[lead] != ':') return false;
    label_name(c.piece + lead, c.length - lead, name, LABEL_NAME_MAX + 1);
    upper(name);
    return true;
}

// The load-time warnings at their lines: IF, ELSE and ENDIF paired as the IF handler pairs
// them, and waits without a time-out (count_load_warnings, the rule indexing applies).
void check_blocks(Checker& c, int16_t command_class, LineFault fault, const TvlFormVerdict& verdict) {
    char keyword[LINE_BUFFER_SIZE];
    int32_t col = 1;
    c.keyword(keyword, sizeof keyword, &col);
    upper(keyword);
    size_t depth = static_cast<size_t>(c.pairing.depth);
    switch (fault) {
    case FAULT_NONE:
        if (command_class == CLASS_IF && c.open.size() < BLOCKS_NAMED && c.open.size() < depth)
            c.open.push_back(OpenBlock{c.line, c.col0 + col, -1});
        if (command_class == CLASS_ELSE && !c.open.empty() && c.open.size() == depth)
            c.open.back().else_line = c.line;
        if (command_class == CLASS_ENDIF && !c.open.empty() && c.open.size() > depth) {
            c.closed = OpenBlock{c.open.back().if_line, 0, c.line};
            c.open.pop_back();
        }
        break;
    case FAULT_NO_TIMEOUT:
        // A line the emulator refuses is reported as that; one it takes with a time-out of
        // colons (WTRANSMIT 1:00) only draws the debugger's load-time warning.
        if (verdict.code != 0) break;
        if (command_class == CLASS_WTRANSMIT)
            c.report(col, CHECK_WARNING, "%s's time-out has colons: the emulator takes it, but tvldebug's load "
                     "check (digits only) warns of a wait without a time-out", keyword);
        else
            c.report(col, CHECK_WARNING, "%s without a time-out: the script may hang while the host is silent",
                     keyword);
        break;
    case FAULT_SECOND_ELSE:
        if (!c.open.empty() && c.open.size() == depth)
            c.report(col, CHECK_ERROR, "a second ELSE in the block of the IF on line %d (its ELSE is on line %d)",
                     static_cast<int>(c.open.back().if_line), static_cast<int>(c.open.back().else_line));
        else
            c.report(col, CHECK_ERROR, "a second ELSE in one IF block");
        break;
    case FAULT_ELSE_WITHOUT_IF:
    case FAULT_ENDIF_WITHOUT_IF:
        if (c.closed.if_line > 0)
            c.report(col, CHECK_ERROR, "%s outside any IF block (the last block, IF on line %d, ends on line %d)",
                     keyword, static_cast<int>(c.closed.if_line), static_cast<int>(c.closed.else_line));
        else
            c.report(col, CHECK_ERROR, "%s outside any IF block (no IF comes before it)", keyword);
        break;
    }
}

// GOTO and GOSUB: the label must be defined in this script (further down, perhaps).
void check_target(Checker& c, const char* keyword) {
    char target[LINE_BUFFER_SIZE];
    int32_t col = 1;
    if (!c.word(1, target, sizeof target, &col)) {
        c.word(0, target, sizeof target, &col);
        c.report(col, CHECK_ERROR, "%s without a target label", keyword);
        return;
    }
    if (strchr(target, '$')) return;   // known only when it runs
    target[LABEL_NAME_MAX] = '\0';     // labels are known by their first 16 characters
    upper(target);
    if (c.labels.count(target)) return;
    char text[300];
    snprintf(text, sizeof text, "%s target %s: no label of this script defines it", keyword, target);
    Event& e = c.add(EVENT_TARGET, col, CHECK_ERROR);
    e.text = text;
    e.name = target;
}

// CALL, INVOKE, CHAIN and the implicit invocation: the script must be found; it is then
// checked in its turn.
void check_invoked(Checker& c, int16_t command_class, bool call) {
    char name[LINE_BUFFER_SIZE], extra[LINE_BUFFER_SIZE], keyword[LINE_BUFFER_SIZE];
    int32_t col = 1, keyword_col = 1, extra_col = 1;
    c.keyword(keyword, sizeof keyword, &keyword_col);
    upper(keyword);
    bool implicit = command_class == CLASS_CALL && !call;
    if (!c.word(implicit ? 0 : 1, name, sizeof name, &col)) {
        c.report(keyword_col, CHECK_ERROR, "%s without a script name", keyword);
        return;
    }
    bool takes_parameters = command_class == CLASS_CALL;
    if (!takes_parameters && c.word(2, extra, sizeof extra, &extra_col)) {
        c.report(extra_col, CHECK_ERROR, "%s takes no parameters: the line fails when it runs", keyword);
        return;
    }
    if (command_class == CLASS_CHAIN) upper(name);   // CHAIN reads its line in upper case
    if (strchr(name, '$')) return;                   // known only when it runs
    char text[600];
    if (implicit)
        snprintf(text, sizeof text,
                 "%s is no command and no script that can be found: the run ends with \"Bad Command "
                 "%s Found!\"", name, name);
    else
        snprintf(text, sizeof text, "%s %s: no such script can be found", keyword, name);
    Event& e = c.add(EVENT_INVOCATION, col, CHECK_ERROR);
    e.chain = command_class == CLASS_CHAIN;
    e.text = text;
    e.name = name;
}

// Variable numbers beyond the emulator's count: Vn in the lines that name variables, and $n
// references anywhere.
void report_variable(Checker& c, int32_t col, const char* written) {
    c.report(col, CHECK_ERROR, "%s is beyond the emulator's %d variables (V0 to V%d)", written,
             c.variables, c.variables - 1);
}

// Letters and digits as the C locale has them, which is the check's.
inline bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }
inline bool is_alnum(char ch) { return is_digit(ch) || ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'z'); }

// The Vn words from `from` to `to` of the executed text (`n` characters at `exec`); a word
// may run on past `to`.
void check_variable_words(Checker& c, const char* exec, size_t n, size_t from, size_t to) {
    auto at = [&](size_t i) { return i < n ? exec[i] : '\0'; };
    char quote = 0;
    for (size_t p = from; p < to && p < n; ++p) {
        char ch = exec[p];
        if (quote) {
            if (ch == quote) quote = 0;
            continue;
        }
        if (ch == '\'' || ch == '"') {
            quote = ch;
            continue;
        }
        if ((ch != 'V' && ch != 'v') || !is_digit(at(p + 1))) continue;
        char before = p == 0 ? ' ' : exec[p - 1];
        if (is_alnum(before) || before == '_' || before == '$') continue;
        size_t q = p + 1;
        long number = 0;
        while (is_digit(at(q))) {
            if (number < 100000) number = number * 10 + (at(q) - '0');
            ++q;
        }
        if (!is_alnum(at(q)) && at(q) != '_' && number >= c.variables) {
            char written[LINE_BUFFER_SIZE];
            snprintf(written, sizeof written, "%.*s", static_cast<int>(q - p), exec + p);
            report_variable(c, static_cast<int32_t>(p) + 1, written);
        }
        p = q - 1;
    }
}

// The executed text's first word is the line's keyword when it ends within that text.
bool keyword_executed(const Checker& c, const keywords::LineKind& kind) {
    return c.length <= static_cast<size_t>(LINE_EXEC_MAX) ||
           kind.lead + keywords::word_length(c.piece + kind.lead, c.length - kind.lead) <=
               static_cast<size_t>(LINE_EXEC_MAX);
}

VariableRule rule_of(const Checker& c, const keywords::LineKind& kind) {
    return c.rules[kind.key - keywords::table.keys];
}

// Else (blanks before it take most of the 80 characters) the word is read from the text.
void check_variables_of(Checker& c, const keywords::LineKind& kind) {
    size_t executed = std::min(c.length, static_cast<size_t>(LINE_EXEC_MAX));
    VariableRule rule = VARIABLES_NONE;
    if (keyword_executed(c, kind)) {
        rule = rule_of(c, kind);
    } else {
        char keyword[LINE_BUFFER_SIZE];
        int32_t col = 1;
        c.keyword(keyword, sizeof keyword, &col);
        for (const char* k : {"LET", "IF", "READHOST", "ACCEPT"})
            if (strcasecmp(keyword, k) == 0) rule = VARIABLES_LINE;
        if (strcasecmp(keyword, "FOR") == 0) rule = VARIABLES_FOR;
    }
    if (rule == VARIABLES_LINE) check_variable_words(c, c.piece, executed, 0, executed);
    if (rule == VARIABLES_FOR) {
        c.need_text();
        size_t length = 0;
        if (const char* variable = word_at(c.exec, 1, &length)) {
            size_t from = static_cast<size_t>(variable - c.exec);
            check_variable_words(c, c.exec, executed, from, from + length);
        }
    }
    if (c.variables >= 10) return;
    c.need_text();
    for (const char* p = c.exec; *p; ++p) {
        if (*p != '$') continue;
        const char* d = p[1] == '$' ? p + 2 : p + 1;
        if (!isdigit(static_cast<unsigned char>(*d)) || *d - '0' < c.variables) continue;
        char written[4] = {'$', *d, '\0'};
        report_variable(c, static_cast<int32_t>(p - c.exec) + 1, written);
        p = d;
    }
}

// The first "$" from `from` of the `n` characters at `text` that two digits follow, or n. A
// "$$" is an escape and is passed over whole (pairs are read from the left, as the
// emulator reads them).
size_t two_digit_reference(const char* text, size_t n, size_t from) {
    while (from < n) {
        const void* found = memchr(text + from, '$', n - from);
        if (!found) break;
        size_t p = static_cast<size_t>(static_cast<const char*>(found) - text);
        if (p + 1 < n && text[p + 1] == '$') {
            from = p + 2;
            continue;
        }
        if (p + 2 < n && is_digit(text[p + 1]) && is_digit(text[p + 2])) return p;
        from = p + 1;
    }
    return n;
}

// "$10" is V1's value followed by "0": a reference takes one digit, so an author who meant
// V10 gets a warning at each such "$" of the executed text.
void check_two_digit_references(Checker& c) {
    c.need_text();
    size_t n = strlen(c.exec);
    for (size_t p = two_digit_reference(c.exec, n, 0); p < n; p = two_digit_reference(c.exec, n, p + 1))
        c.report(static_cast<int32_t>(p) + 1, CHECK_WARNING,
                 "$%c%c is the value of V%c followed by \"%c\", not of V%c%c: a $ reference takes one "
                 "digit (to use V%c%c here, copy it into one of V0 to V9 with LET)",
                 c.exec[p + 1], c.exec[p + 2], c.exec[p + 1], c.exec[p + 2], c.exec[p + 1], c.exec[p + 2],
                 c.exec[p + 1], c.exec[p + 2]);
}

// What the emulator says of the form of the executed text: for a line that tvldebug passes
// on, of the line; for an IF, of the LET that evaluates its condition. Offsets are the
// executed text's.
TvlFormVerdict emulator_verdict(Checker& c, const keywords::LineKind& kind) {
    int16_t command_class = kind.command_class;
    c.need_text();
    size_t length = 0;
    const char* at = word_at(c.exec, 0, &length);
    const TvlWord* w = kind.key->command && keyword_executed(c, kind) ? c.words[kind.key - keywords::table.keys]
                       : at                                         ? tvl_language_find(std::string_view(at, length))
                                                                    : nullptr;
    if (!w) return {0, 0, ""};   // labels, comments, $ lines, implicit invocations
    if (command_class == CLASS_IF) {
        size_t from = static_cast<size_t>(at - c.exec) + length;
        if (c.exec[from] != '\0') ++from;   // the one separator after IF
        TvlFormVerdict v = tvl_condition_verdict(c.exec + from);
        v.offset += from;
        return v;
    }
    if (w->runs == TVL_RUNS_DEBUGGER) return {0, 0, ""};
    return tvl_form_verdict(c.exec, w);
}

void report_verdict(Checker& c, const TvlFormVerdict& v) {
    if (v.code == 0) return;
    char text[80];
    api_error_text(v.code, text, sizeof text);
    char keyword[LINE_BUFFER_SIZE];
    int32_t col = 1;
    c.word(0, keyword, sizeof keyword, &col);
    upper(keyword);
    c.report(static_cast<int32_t>(v.offset) + 1, CHECK_ERROR, "the emulator refuses this %s line with \"%s\" (%d): %.*s",
             keyword, text, v.code, static_cast<int>(v.why.size()), v.why.data());
}

// One piece: most are a command the emulator runs, which needs its class and nothing else
// (quiet_piece); the others are read word by word.
constexpr uint32_t QUIET_CLASSES = ~(1u << CLASS_NONE | 1u << CLASS_IF | 1u << CLASS_ELSE | 1u << CLASS_ENDIF |
                                     1u << CLASS_GOTO | 1u << CLASS_CALL | 1u << CLASS_INVOKE |
                                     1u << CLASS_CHAIN | 1u << CLASS_DEBUGGER);

// True when no "V" or "v" of the `length` (at most LINE_EXEC_MAX) characters at `text` starts
// a number as high as the variable count: a line that names variables is then clean
// whatever its quotes and words (check_variable_words is the exact rule). The letters are
// found 16 bytes a step; the buffer holds the bytes past the line that the steps read.
bool low_variables(const char* text, size_t length, int variables) {
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi8('v'), fold = _mm_set1_epi8(0x20);
    for (size_t off = 0; off < length; off += 16) {
        __m128i x = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + off)), fold);
        auto marks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, v)));
        for (; marks; marks &= marks - 1) {
            size_t letter = off + static_cast<size_t>(__builtin_ctz(marks)), q = letter + 1;
            long number = 0;
            for (; q < length && is_digit(text[q]) && number < variables; ++q)
                number = number * 10 + (text[q] - '0');
            if (letter < length && q > letter + 1 && number >= variables) return false;
        }
    }
    return true;
#else
    (void)text;
    (void)length;
    (void)variables;
    return false;
#endif
}

// `dollars`: $n references may name too high a variable (fewer than 10 variables).
[[gnu::always_inline]] inline bool quiet_piece(const Checker& c, const char* piece, size_t length, int32_t col0,
                                               const keywords::LineKind& kind, LineFault fault, bool dollars) {
    if (col0 != 0 || fault != FAULT_NONE || length > static_cast<size_t>(LINE_EXEC_MAX)) return false;
    if (kind.command_class == CLASS_NONE) return kind.lead >= length || piece[kind.lead] != ':';
    if (!(QUIET_CLASSES >> kind.command_class & 1) || dollars) return false;
    if (two_digit_reference(piece, length, 0) < length) return false;
    VariableRule rule = rule_of(c, kind);
    if (rule != VARIABLES_NONE && !(rule == VARIABLES_LINE && low_variables(piece, length, c.variables))) return false;
    const TvlWord* w = c.words[kind.key - keywords::table.keys];
    return !w || w->runs == TVL_RUNS_DEBUGGER || tvl_form_verdict_padded(std::string_view(piece, length), w, kind.lead).code == 0;
}

// The quick path of a clean script: a line of at most LINE_EXEC_MAX characters, at the start
// of its line, that ends with an LF and holds no CR and no NUL, read before anything else of
// it when $n references need no check (at least 10 variables). True only where line_kind,
// count_text_warnings and quiet_piece find it quiet with no load-time fault; for any other
// line false, and the whole check reads it. A blank line or a comment is quiet; a keyword's
// line goes by its row of `lanes`. (A line with a two-digit $ reference is not quiet: the
// loop of check_script_lines looks for those.)
[[gnu::always_inline]] inline bool quiet_line(const Checker& c, const char* p, size_t n) {
    if (n == 0 || p[0] == ';') return true;
    const LaneRow& row = c.lanes[&keywords::leading_key_of_line(p) - keywords::table.keys];
    if (row.variables && !low_variables(p, n, c.variables)) return false;
    bool taken;
    switch (row.quick) {
    case tvl_quick::NONE: taken = false; break;
    case tvl_quick::ANYTHING: return true;
    default:
        taken = !tvl_quick::blank(p[n - 1]) &&
                tvl_quick::taken(row.quick, p, tvl_quick::skip_blanks(p, row.keyword_length, n), n);
    }
    return taken || (row.form && tvl_form_verdict(std::string_view(p, n), row.form).code == 0);
}

[[gnu::noinline]] void check_piece(Checker& c, const keywords::LineKind& kind, LineFault fault) {
    int16_t command_class = kind.command_class;
    if (c.col0 == LINE_READ_MAX)
        c.report(1, CHECK_WARNING, "the line is longer than %d characters: from here on it is read and run "
                 "as a line of its own", LINE_READ_MAX);
    TvlFormVerdict verdict = command_class == CLASS_NONE ? TvlFormVerdict{0, 0, ""} : emulator_verdict(c, kind);
    if (fault != FAULT_NONE || command_class == CLASS_IF || command_class == CLASS_ELSE ||
        command_class == CLASS_ENDIF)
        check_blocks(c, command_class, fault, verdict);

    char label[LABEL_NAME_MAX + 1];
    if (command_class == CLASS_NONE && label_of_piece(c, kind.lead, label)) {
        auto first = c.labels.emplace(label, c.line).first;
        if (first->second != c.line) {
            int32_t col = 1;
            char word[LINE_BUFFER_SIZE];
            c.word(0, word, sizeof word, &col);
            c.report(col, CHECK_WARNING, "label %s is defined again: GOTO and GOSUB reach the first one, on line %d",
                     label, static_cast<int>(first->second));
        }
    }
    if (command_class == CLASS_NONE) return;
    if (c.length > static_cast<size_t>(LINE_EXEC_MAX) &&
        std::any_of(c.piece + LINE_EXEC_MAX, c.piece + c.length, [](char ch) { return !is_word_separator(ch); }))
        c.report(LINE_EXEC_MAX + 1, CHECK_WARNING, "only the first %d characters of a line are executed: "
                 "the rest is ignored", LINE_EXEC_MAX);

    char keyword[LINE_BUFFER_SIZE];
    int32_t col = 1;
    switch (command_class) {
    case CLASS_GOTO: check_target(c, "GOTO"); break;
    case CLASS_CALL:
        c.keyword(keyword, sizeof keyword, &col);
        check_invoked(c, command_class, strcasecmp(keyword, "CALL") == 0);
        break;
    case CLASS_INVOKE:
    case CLASS_CHAIN: check_invoked(c, command_class, false); break;
    case CLASS_DEBUGGER:
        c.keyword(keyword, sizeof keyword, &col);
        if (strcasecmp(keyword, "GOSUB") == 0) check_target(c, "GOSUB");
        break;
    default: break;
    }
    report_verdict(c, verdict);
    check_variables_of(c, kind);
    check_two_digit_references(c);
}

void make_rules(CheckKeywordTables& c) {
    struct Rule {
        const char* keyword;
        VariableRule rule;
    } const rules[] = {{"LET", VARIABLES_LINE},    {"IF", VARIABLES_LINE}, {"READHOST", VARIABLES_LINE},
                       {"ACCEPT", VARIABLES_LINE}, {"FOR", VARIABLES_FOR}};
    for (const Rule& r : rules) {
        const keywords::Key& key = keywords::leading_key<false>(r.keyword, strlen(r.keyword));
        c.rules[&key - keywords::table.keys] = r.rule;
    }
    c.rules[0] = VARIABLES_NONE;
    c.words[0] = nullptr;
    for (int i = 1; i <= keywords::COUNT; ++i)
        c.words[i] = keywords::table.keys[i].command ? tvl_language_find(keywords::entry_of(keywords::table.keys[i])->keyword) : nullptr;
    // A keyword's lane, from what quiet_piece asks of its line. Of the classes that count
    // toward the load-time warnings, only those whose matcher begins with a duration (a
    // time-out as count_text_warnings reads it) take the quick path. The empty key's line
    // (a word that is no keyword: an invocation, a label, a $ line) needs the whole check.
    // Where the matcher does not take a line, the form decides (as quiet_piece's verdict
    // does), for the classes without a time-out rule.
    c.lanes[0] = LaneRow{tvl_quick::NONE, false, 0, nullptr};
    for (int i = 1; i <= keywords::COUNT; ++i) {
        const keywords::Key& key = keywords::table.keys[i];
        const TvlWord* w = c.words[i];
        bool emulator = w && w->runs != TVL_RUNS_DEBUGGER;
        tvl_quick::Quick quick = !emulator ? tvl_quick::ANYTHING : tvl_quick::of(w);
        bool timed = quick == tvl_quick::READHOST || quick == tvl_quick::WAIT;
        bool warned = keywords::counts_toward_warnings(key.command_class);
        bool whole = !(QUIET_CLASSES >> key.command_class & 1) || c.rules[i] == VARIABLES_FOR || (warned && !timed);
        c.lanes[i] = LaneRow{whole ? tvl_quick::NONE : quick, c.rules[i] == VARIABLES_LINE,
                             static_cast<uint8_t>(strlen(keywords::entry_of(key)->keyword)), !whole && emulator && !warned ? w : nullptr};
    }
}

// The keyword tables are the same for every script: made once a check, copied into each checker.
void set_rules(Checker& c) {
    std::shared_ptr<const CheckKeywordTables>& made = check_keyword_tables(*c.run);
    if (!made) {
        auto tables = std::make_shared<CheckKeywordTables>();
        make_rules(*tables);
        made = std::move(tables);
    }
    std::copy(std::begin(made->rules), std::end(made->rules), c.rules);
    std::copy(std::begin(made->words), std::end(made->words), c.words);
    std::copy(std::begin(made->lanes), std::end(made->lanes), c.lanes);
}

// The events in their order, as findings and invocations; the check stops between pieces
// once a script has too many findings, or once it is abandoned (each invocation may search
// the disk).
void give_out(Checker& c) {
    for (const Event& e : c.events) {
        if (e.piece_starts && (check_script_stopped(*c.run) || check_abandoned(*c.run))) return;
        switch (e.kind) {
        case EVENT_FINDING: check_report(*c.run, c.path, e.line, e.col, e.severity, "%s", e.text.c_str()); break;
        case EVENT_TARGET:
            if (!c.labels.count(e.name)) check_report(*c.run, c.path, e.line, e.col, e.severity, "%s", e.text.c_str());
            break;
        case EVENT_INVOCATION:
            if (!check_invocation(*c.run, e.name.c_str(), e.line, e.col, e.chain))
                check_report(*c.run, c.path, e.line, e.col, e.severity, "%s", e.text.c_str());
            break;
        }
    }
}

static_assert(line_reader::PADDING >= TVL_FORM_PADDING, "the verdict's searches read past a line");

}  // namespace

void check_script_lines(CheckRun& run, const char* path, FILE* file) {
    auto c = std::make_unique<Checker>();
    c->run = &run;
    c->variables = run.options.variables;
    c->path = path;
    set_rules(*c);
    rewind(file);
    line_reader::Reader r = line_reader::open(check_line_buffer(run), file, 0);
    bool any = false, continues = false;
    const bool dollars = run.options.variables < 10;
    int32_t line = 0, col0 = 0;
    // Once the findings shown are certain to reach the limit, only the labels are read on
    // (a jump before may name one of them) and a control character looked for.
    bool checking = true;
    // The next "$" of the buffer from where the quick path is (r.have for none), found once
    // for the lines up to it: a line of the quick path with a "$" is read for two-digit
    // references. Filling the buffer moves its bytes, and the place is found again.
    size_t dollar = 0;
    for (;;) {
        if (check_abandoned(run)) return;   // nothing of an abandoned check is reported
        line_reader::fill(r);
        dollar = 0;
        if (r.have == r.at) break;
        size_t stop = line_reader::stop(r);
        any = true;
        for (size_t at = r.at; at < stop;) {
            if (checking && !continues && !dollars) {
                // The quiet lines one after another, up to one that needs the whole check.
                for (size_t newline; at < stop; at = newline + 1, ++r.end_next, ++line) {
                    newline = line_reader::next_newline(r, at);
                    if (newline - at > static_cast<size_t>(LINE_EXEC_MAX) || newline >= r.have ||
                        newline >= line_reader::next_odd(r, at) || !quiet_line(*c, r.buffer + at, newline - at))
                        break;
                    if (dollar <= at) {
                        const void* found = memchr(r.buffer + at, '$', r.have - at);
                        dollar = found ? static_cast<size_t>(static_cast<const char*>(found) - r.buffer) : r.have;
                    }
                    if (dollar < newline && r.buffer[at] != ';' &&
                        two_digit_reference(r.buffer + at, newline - at, dollar - at) < newline - at)
                        break;
                }
                r.at = at;
                if (at >= stop) break;
            }
            size_t chars, length;
            size_t used = line_reader::take_line(r, at, &chars, &length);
            const char* piece = r.buffer + at;
            if (continues) {
                col0 += LINE_READ_MAX;
            } else {
                ++line;
                col0 = 0;
            }
            // A full piece whose line end was not taken with it goes on, unless the file ends there.
            continues = chars == static_cast<size_t>(LINE_READ_MAX) && used == chars && r.at < r.have;
            size_t binary = line_reader::next_odd(r, at) < at + chars ? find_binary(r.buffer, at, at + chars) : at + chars;
            if (binary < at + chars) {
                check_report(run, path, line, col0 + static_cast<int32_t>(binary - at) + 1, CHECK_ERROR,
                             "a control character (code %d): this is no script, and it is not checked further",
                             static_cast<unsigned char>(r.buffer[binary]));
                return;
            }
            at += used;
            keywords::LineKind kind = keywords::line_kind<true>(piece, length);
            LineFault fault = FAULT_NONE;
            if (checking && keywords::counts_toward_warnings(kind.command_class))
                fault = line_fault(c->pairing, kind.command_class, piece + kind.rest, length - kind.rest);
            if (checking && quiet_piece(*c, piece, length, col0, kind, fault, dollars)) continue;
            c->piece = piece;
            c->length = length;
            c->line = line;
            c->col0 = col0;
            c->piece_open = true;
            c->have_text = false;
            if (checking) {
                check_piece(*c, kind, fault);
                checking = c->findings < static_cast<size_t>(CHECK_FINDINGS_MAX);
            } else if (char label[LABEL_NAME_MAX + 1]; kind.command_class == CLASS_NONE &&
                                                       label_of_piece(*c, kind.lead, label)) {
                c->labels.emplace(label, line);
            }
        }
    }
    if (!any) {
        check_report(run, path, 1, 1, CHECK_ERROR, "the file is empty: the debugger refuses it (\"Has Zero Bytes\")");
        return;
    }
    // Blocks still open: the outermost ones are named by their IF lines.
    for (const OpenBlock& block : c->open) {
        char text[300];
        snprintf(text, sizeof text, "IF without ENDIF: the block runs on to the end of the script (line %d)",
                 static_cast<int>(line));
        c->events.push_back(Event{EVENT_FINDING, CHECK_ERROR, true, false, block.if_line, block.if_col, text, {}});
    }
    give_out(*c);
}
