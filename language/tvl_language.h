// tvl_language: the one table of the TVL command language. Every word a script line may
// begin with is one row: where it runs, its dispatch class, and the texts a script author
// reads (synopsis, description, errors, example). The debugger's dispatch table, the
// emulator's interpreter table, the reference (docs/tvl-reference.md, tvl(7)) and the
// language server's hover texts and completions all come from these rows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Where a word runs.
enum TvlRuns : uint8_t {
    TVL_RUNS_DEBUGGER,   // tvldebug carries it out itself; the emulator never sees the line
    TVL_RUNS_EMULATOR,   // tvldebug passes the line on unchanged; the emulator carries it out
    TVL_RUNS_QUEUE,      // tvldebug queues the line to the emulator's background, which runs it
    TVL_RUNS_BOTH,       // tvldebug passes the line on, then acts on the emulator's answer itself
};

// The dispatch class of the debugger's line index (the numbers are the index's).
enum TvlClass : int16_t {
    TVL_CLASS_EMULATOR = 1,
    TVL_CLASS_QUEUED = 2,
    TVL_CLASS_DEBUGGER = 3,
    TVL_CLASS_ELSE = 5,
    TVL_CLASS_ENDIF = 6,
    TVL_CLASS_IF = 7,
    TVL_CLASS_CALL = 8,
    TVL_CLASS_INVOKE = 9,
    TVL_CLASS_CHAIN = 10,
    TVL_CLASS_PTRANSMIT = 12,
    TVL_CLASS_READHOST = 13,
    TVL_CLASS_TRANSMIT = 15,
    TVL_CLASS_WAIT = 16,
    TVL_CLASS_WTRANSMIT = 17,
    TVL_CLASS_GOTO = 18,
    TVL_CLASS_ACCEPT = 19,
};

struct TvlWord {
    std::string_view keyword;       // upper case; letter case does not matter in a script
    std::string_view alias_of;      // the word it is another name for; empty for a word of its own
    TvlRuns runs;
    bool in_emulator;               // the bundled emulator's interpreter runs it (else it answers 160)
    TvlClass command_class;
    std::string_view synopsis;      // the syntax; [optional parts], a | b alternatives, one form a line
    std::string_view description;   // one paragraph
    std::string_view errors;        // what can go wrong, with the texts shown
    std::string_view example;       // a script line or a few
};

// Every row, in the dispatch table's order.
std::span<const TvlWord> tvl_language_words();
// The row of `word` (letter case ignored), or null when the language has no such word.
const TvlWord* tvl_language_find(std::string_view word);
// The word a row is another name for, or the row's own keyword.
constexpr std::string_view tvl_family(const TvlWord& w) { return w.alias_of.empty() ? w.keyword : w.alias_of; }

// What the line `line` (as a script has it) does besides its answer: TvlEffect bits
// (tvl_words.h) of its first word's family; 0 for a blank, comment or label line.
uint8_t tvl_line_effects(std::string_view line);

// The bundled emulator's verdict on the form of a line it is given: 0 when it takes the form
// (the line may still fail when it runs: a time-out, a variable beyond the count, ...), 160
// when it does not run the line's first word, 161 when it refuses the line's form. `offset`
// is where in the line the fault lies, `why` says what it is. What depends on values known
// only when the line runs ($n in a text) is taken to be well formed.
struct TvlFormVerdict {
    int16_t code;
    size_t offset;
    std::string_view why;
};
TvlFormVerdict tvl_form_verdict(std::string_view line);
// The same when the caller has looked up the row of the line's first word (`first`, whose
// keyword that word is; null: it is looked up here).
TvlFormVerdict tvl_form_verdict(std::string_view line, const TvlWord* first);
// The same on the common path of tvldebug --check: `first` is the row of the line's first
// word, which starts at `lead` (after blanks), and the line lies in a buffer with at least
// TVL_FORM_PADDING readable bytes past its end. The shapes most lines have are taken without
// the grammar; every other line is decided by tvl_form_verdict.
constexpr size_t TVL_FORM_PADDING = 32;
TvlFormVerdict tvl_form_verdict_padded(std::string_view line, const TvlWord* first, size_t lead);
// The verdict on the condition of an IF line (the text after IF and one separator): tvldebug
// has the emulator evaluate it as LET V1 = (condition).
TvlFormVerdict tvl_condition_verdict(std::string_view condition);
// A duration h:m:s, m:s or s (digits, at most 5 a part, and colons; a week at most) in seconds,
// as every command with a time-out reads it; false when `word` is none.
bool tvl_duration_seconds(std::string_view word, int* seconds);

// --- the texts a line writes (tvl_display_text.cpp) ----------------------------------------
// Where a text's $n and caret notation are read: the value of Vn (false when the emulator has
// no such variable, which then stands for nothing) and the LITERAL-ESCAPE character (-1 when
// the setting is empty). The emulator reads its own state; a debugger front end asks it.
struct TvlTextValues {
    bool (*variable)(void* context, int number, std::string* value);
    int (*escape)(void* context);
    void* context;
};
// $n (a dollar and one digit) replaced by the value of Vn; $$ stands for one $.
std::string tvl_text_dollars(std::string_view text, const TvlTextValues& values);
// Caret notation: ^ and a letter (or @ [ \ ] ^ _) is that control character; with an escape
// character E, E^ and ^E are a plain caret, and a lone E (or a run of them) the escape
// character 1Bh.
std::string tvl_text_carets(std::string_view text, int escape);
// The text a DISPLAY writes (before the line end the screen adds): `args` is the line after
// its first word. A quoted text is read first (the quote written twice stands for one, only
// blanks may follow it), else the text is the rest of the line; then $n, then carets. False
// when the emulator refuses the form (an unclosed quote, anything after the closing one).
bool tvl_display_text(std::string_view args, const TvlTextValues& values, std::string* shown);
// The same from a whole line as a client sends it (blanks and line ends around it): false
// also when the line is not a DISPLAY or is longer than the emulator takes.
bool tvl_display_line_text(std::string_view line, const TvlTextValues& values, std::string* shown);
