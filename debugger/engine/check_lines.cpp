// tvldebug --check on the lines of one script: the load-time warnings at their lines, jump
// targets and labels, invoked scripts, variable numbers, lines the debugger cuts, and the
// lines whose form the emulator refuses (language/tvl_form.cpp).
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "debugger/engine/engine.h"
#include "debugger/engine/words.h"
#include "debugger/emulator/emulator.h"
#include "language/tvl_language.h"

namespace {

// The lines as the debugger indexes them: reads of at most 199 characters, so that a longer
// line of the file goes on as a line of its own. Findings name the file's own lines and
// columns, as an editor counts them.
struct Segment {
    FILE* file;
    int32_t line;      // 1-based line of the file
    int32_t col0;      // characters of that line before this piece
    bool continues;    // the file's line goes on after this piece
    char text[LINE_BUFFER_SIZE];
    int length;
};

bool next_segment(Segment& s) {
    if (s.continues) {
        s.col0 += LINE_READ_MAX;
    } else {
        ++s.line;
        s.col0 = 0;
    }
    int32_t used = read_text_line(s.file, s.text, LINE_READ_MAX, &s.length);
    if (used == 0) return false;
    // A full piece whose line end was not taken with it goes on, unless the file ends there.
    s.continues = false;
    if (s.length == LINE_READ_MAX && used == s.length) {
        int c = getc_unlocked(s.file);
        if (c != EOF) ungetc(c, s.file);
        s.continues = c != EOF;
    }
    return true;
}

void start(Segment& s, FILE* file) {
    rewind(file);
    s.file = file;
    s.line = 0;
    s.col0 = 0;
    s.continues = false;
}

struct Label {
    char name[LABEL_NAME_MAX + 1];   // upper case: labels are found ignoring letter case
    int32_t line;
};

bool label_before(const Label& a, const Label& b) {
    int order = strcmp(a.name, b.name);
    return order != 0 ? order < 0 : a.line < b.line;
}

void upper(char* text) {
    for (; *text; ++text) *text = static_cast<char>(toupper(static_cast<unsigned char>(*text)));
}

// The first definition of `name` (upper case), or null.
const Label* find_label(const std::vector<Label>& labels, const char* name) {
    Label key{};
    snprintf(key.name, sizeof key.name, "%s", name);
    key.line = INT32_MIN;
    auto it = std::lower_bound(labels.begin(), labels.end(), key, label_before);
    return it != labels.end() && strcmp(it->name, key.name) == 0 ? &*it : nullptr;
}

// Where the open IF blocks are, to name them (the pairing itself is the load-time rule's).
constexpr size_t BLOCKS_NAMED = 64;

struct OpenBlock {
    int32_t if_line, if_col, else_line;
};

struct Checker {
    const char* path;
    Segment seg;
    std::vector<Label> labels;
    std::vector<OpenBlock> open;   // the outermost BLOCKS_NAMED open blocks
    OpenBlock closed;              // the block the last ENDIF closed (else_line: the ENDIF's)
    char exec[LINE_EXEC_MAX + 1];   // what a run executes of the piece

    void report(int32_t col_in_piece, CheckSeverity severity, const char* format, ...)
        __attribute__((format(printf, 4, 5))) {
        char text[600];
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof text, format, args);
        va_end(args);
        check_report(path, seg.line, seg.col0 + col_in_piece, severity, "%s", text);
    }
    // Column (1-based, in the piece) of word `index` of the executed text, and the word.
    bool word(int index, char* out, size_t size, int32_t* col) {
        size_t length = 0;
        const char* at = word_at(exec, index, &length);
        if (!at) return false;
        copy_word(exec, index, out, size);
        *col = static_cast<int32_t>(at - exec) + 1;
        return true;
    }
};

// Column (1-based) of the first byte that no text file holds -- a control character other
// than tab, form feed, escape and DOS's end-of-file mark -- or 0.
int32_t binary_byte(const char* text, int length) {
    for (int i = 0; i < length; ++i) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 && b != '\t' && b != '\f' && b != 0x1a && b != 0x1b) return i + 1;
    }
    return 0;
}

// Pass 1: the labels, and whether the file is a script at all.
bool read_labels(Checker& c) {
    start(c.seg, c.seg.file);
    bool any = false;
    while (next_segment(c.seg)) {
        any = true;
        if (int32_t at = binary_byte(c.seg.text, c.seg.length)) {
            check_report(c.path, c.seg.line, c.seg.col0 + at, CHECK_ERROR,
                         "a control character (code %d): this is no script, and it is not checked further",
                         static_cast<unsigned char>(c.seg.text[at - 1]));
            return false;
        }
        Label label{};
        if (!label_of_line(c.seg.text, label.name, sizeof label.name)) continue;
        upper(label.name);
        label.line = c.seg.line;
        c.labels.push_back(label);
    }
    if (!any) {
        check_report(c.path, 1, 1, CHECK_ERROR,
                     "the file is empty: the debugger refuses it (\"Has Zero Bytes\")");
        return false;
    }
    std::sort(c.labels.begin(), c.labels.end(), label_before);
    return true;
}

// The load-time warnings at their lines: IF, ELSE and ENDIF paired as the IF handler pairs
// them, and waits without a time-out (count_load_warnings, the rule indexing applies).
void check_blocks(Checker& c, int16_t command_class, LineFault fault, const TvlFormVerdict& verdict) {
    char keyword[LINE_BUFFER_SIZE];
    int32_t col = 1;
    c.word(0, keyword, sizeof keyword, &col);
    upper(keyword);
    size_t depth = static_cast<size_t>(if_depth);
    switch (fault) {
    case FAULT_NONE:
        if (command_class == CLASS_IF && c.open.size() < BLOCKS_NAMED && c.open.size() < depth)
            c.open.push_back(OpenBlock{c.seg.line, c.seg.col0 + col, -1});
        if (command_class == CLASS_ELSE && !c.open.empty() && c.open.size() == depth)
            c.open.back().else_line = c.seg.line;
        if (command_class == CLASS_ENDIF && !c.open.empty() && c.open.size() > depth) {
            c.closed = OpenBlock{c.open.back().if_line, 0, c.seg.line};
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

// GOTO and GOSUB: the label must be defined in this script.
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
    if (find_label(c.labels, target)) return;
    c.report(col, CHECK_ERROR, "%s target %s: no label of this script defines it", keyword, target);
}

// CALL, INVOKE, CHAIN and the implicit invocation: the script must be found; it is then
// checked in its turn.
void check_invoked(Checker& c, int16_t command_class, bool call) {
    char name[LINE_BUFFER_SIZE], extra[LINE_BUFFER_SIZE], keyword[LINE_BUFFER_SIZE];
    int32_t col = 1, keyword_col = 1, extra_col = 1;
    c.word(0, keyword, sizeof keyword, &keyword_col);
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
    if (check_invocation(name, c.seg.line, c.seg.col0 + col, command_class == CLASS_CHAIN)) return;
    if (implicit)
        c.report(col, CHECK_ERROR,
                 "%s is no command and no script that can be found: the run ends with \"Bad Command "
                 "%s Found!\"", name, name);
    else
        c.report(col, CHECK_ERROR, "%s %s: no such script can be found", keyword, name);
}

// Variable numbers beyond the emulator's count: Vn in the lines that name variables, and $n
// references anywhere.
void report_variable(Checker& c, int32_t col, const char* written) {
    c.report(col, CHECK_ERROR, "%s is beyond the emulator's %d variables (V0 to V%d)", written,
             check_variables, check_variables - 1);
}

void check_variable_words(Checker& c, const char* from, const char* end) {
    char quote = 0;
    for (const char* p = from; p < end && *p; ++p) {
        if (quote) {
            if (*p == quote) quote = 0;
            continue;
        }
        if (*p == '\'' || *p == '"') {
            quote = *p;
            continue;
        }
        bool starts = p == c.exec || !(isalnum(static_cast<unsigned char>(p[-1])) || p[-1] == '_' || p[-1] == '$');
        if (!starts || (*p != 'V' && *p != 'v') || !isdigit(static_cast<unsigned char>(p[1]))) continue;
        const char* q = p + 1;
        long number = 0;
        while (isdigit(static_cast<unsigned char>(*q))) {
            if (number < 100000) number = number * 10 + (*q - '0');
            ++q;
        }
        if (!isalnum(static_cast<unsigned char>(*q)) && *q != '_' && number >= check_variables) {
            char written[LINE_BUFFER_SIZE];
            snprintf(written, sizeof written, "%.*s", static_cast<int>(q - p), p);
            report_variable(c, static_cast<int32_t>(p - c.exec) + 1, written);
        }
        p = q - 1;
    }
}

void check_variables_of(Checker& c) {
    char keyword[LINE_BUFFER_SIZE];
    int32_t col = 1;
    c.word(0, keyword, sizeof keyword, &col);
    static const char* const whole_line[] = {"LET", "IF", "READHOST", "ACCEPT"};
    for (const char* k : whole_line)
        if (strcasecmp(keyword, k) == 0) check_variable_words(c, c.exec, c.exec + strlen(c.exec));
    size_t length = 0;
    const char* variable = word_at(c.exec, 1, &length);
    if (strcasecmp(keyword, "FOR") == 0 && variable) check_variable_words(c, variable, variable + length);
    if (check_variables >= 10) return;
    for (const char* p = c.exec; *p; ++p) {
        if (*p != '$') continue;
        const char* d = p[1] == '$' ? p + 2 : p + 1;
        if (!isdigit(static_cast<unsigned char>(*d)) || *d - '0' < check_variables) continue;
        char written[4] = {'$', *d, '\0'};
        report_variable(c, static_cast<int32_t>(p - c.exec) + 1, written);
        p = d;
    }
}

// What the emulator says of the form of the executed text: for a line that tvldebug passes
// on, of the line; for an IF, of the LET that evaluates its condition. Offsets are the
// executed text's.
TvlFormVerdict emulator_verdict(Checker& c, int16_t command_class) {
    size_t length = 0;
    const char* at = word_at(c.exec, 0, &length);
    const TvlWord* w = at ? tvl_language_find(std::string_view(at, length)) : nullptr;
    if (!w) return {0, 0, ""};   // labels, comments, $ lines, implicit invocations
    if (command_class == CLASS_IF) {
        size_t from = static_cast<size_t>(at - c.exec) + length;
        if (c.exec[from] != '\0') ++from;   // the one separator after IF
        TvlFormVerdict v = tvl_condition_verdict(c.exec + from);
        v.offset += from;
        return v;
    }
    if (w->runs == TVL_RUNS_DEBUGGER) return {0, 0, ""};
    return tvl_form_verdict(c.exec);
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

void check_piece(Checker& c) {
    if (c.seg.col0 == LINE_READ_MAX)
        c.report(1, CHECK_WARNING, "the line is longer than %d characters: from here on it is read and run "
                 "as a line of its own", LINE_READ_MAX);
    LineFault fault = FAULT_NONE;
    int16_t command_class = classify_text(c.seg.text, strlen(c.seg.text), &fault);
    size_t executed = std::min(strlen(c.seg.text), static_cast<size_t>(LINE_EXEC_MAX));
    memcpy(c.exec, c.seg.text, executed);
    c.exec[executed] = '\0';
    TvlFormVerdict verdict = command_class == CLASS_NONE ? TvlFormVerdict{0, 0, ""} : emulator_verdict(c, command_class);
    check_blocks(c, command_class, fault, verdict);

    Label label{};
    if (label_of_line(c.seg.text, label.name, sizeof label.name)) {
        upper(label.name);
        const Label* first = find_label(c.labels, label.name);
        if (first && first->line != c.seg.line) {
            int32_t col = 1;
            char word[LINE_BUFFER_SIZE];
            c.word(0, word, sizeof word, &col);
            c.report(col, CHECK_WARNING, "label %s is defined again: GOTO and GOSUB reach the first one, on line %d",
                     label.name, static_cast<int>(first->line));
        }
    }
    if (command_class == CLASS_NONE) return;
    if (strlen(c.seg.text) > LINE_EXEC_MAX && !only_separators(c.seg.text + LINE_EXEC_MAX))
        c.report(LINE_EXEC_MAX + 1, CHECK_WARNING, "only the first %d characters of a line are executed: "
                 "the rest is ignored", LINE_EXEC_MAX);

    char keyword[LINE_BUFFER_SIZE];
    int32_t col = 1;
    c.word(0, keyword, sizeof keyword, &col);
    switch (command_class) {
    case CLASS_GOTO: check_target(c, "GOTO"); break;
    case CLASS_CALL: check_invoked(c, command_class, strcasecmp(keyword, "CALL") == 0); break;
    case CLASS_INVOKE:
    case CLASS_CHAIN: check_invoked(c, command_class, false); break;
    case CLASS_DEBUGGER:
        if (strcasecmp(keyword, "GOSUB") == 0) check_target(c, "GOSUB");
        break;
    default: break;
    }
    report_verdict(c, verdict);
    check_variables_of(c);
}

}  // namespace

void check_script_lines(const char* path, FILE* file) {
    Checker c{};
    c.path = path;
    c.seg.file = file;
    reset_load_warnings();
    if (!read_labels(c)) return;
    start(c.seg, file);
    int32_t last = 0;
    while (!check_script_stopped() && next_segment(c.seg)) {
        check_piece(c);
        last = c.seg.line;
    }
    // Blocks still open: the outermost ones are named by their IF lines.
    for (const OpenBlock& block : c.open)
        check_report(path, block.if_line, block.if_col, CHECK_ERROR,
                     "IF without ENDIF: the block runs on to the end of the script (line %d)",
                     static_cast<int>(last));
}
