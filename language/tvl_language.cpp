// tvl_language: the look-ups over the language table's rows (language/tvl_words.h).
#include "language/tvl_language.h"

#include "language/tvl_words.h"

std::span<const TvlWord> tvl_language_words() { return TVL_WORDS; }

static bool same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

const TvlWord* tvl_language_find(std::string_view word) {
    for (const TvlWord& w : TVL_WORDS)
        if (same_word(w.keyword, word)) return &w;
    return nullptr;
}

// The rows' own rules, checked when the table is built: upper-case keywords of fewer than 16
// characters, each once; an alias names a word of the table; the emulator runs no word that
// tvldebug keeps to itself.
static constexpr bool rows_sound() {
    for (size_t i = 0; i < TVL_WORD_COUNT; ++i) {
        const TvlWord& w = TVL_WORDS[i];
        if (w.keyword.empty() || w.keyword.size() >= 16 || w.synopsis.empty() || w.description.empty() ||
            w.errors.empty() || w.example.empty())
            return false;
        for (char c : w.keyword)
            if (c >= 'a' && c <= 'z') return false;
        if (w.in_emulator && w.runs == TVL_RUNS_DEBUGGER) return false;
        bool alias_found = w.alias_of.empty();
        for (size_t j = 0; j < TVL_WORD_COUNT; ++j) {
            if (j != i && TVL_WORDS[j].keyword == w.keyword) return false;
            alias_found |= TVL_WORDS[j].keyword == w.alias_of && TVL_WORDS[j].alias_of.empty();
        }
        if (!alias_found) return false;
    }
    return true;
}
static_assert(rows_sound(), "a row of the language table breaks its rules");

uint8_t tvl_line_effects(std::string_view line) {
    size_t from = line.find_first_not_of(" \t");
    if (from == std::string_view::npos || line[from] == ';' || line[from] == ':') return 0;
    size_t to = line.find_first_of(" \t", from);
    std::string_view first = line.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from);
    const TvlWord* w = tvl_language_find(first);
    if (!w) return TVL_SETS_VARIABLES;   // an implicit CALL
    for (const TvlWordEffect& e : TVL_EFFECTS)
        if (e.family == tvl_family(*w)) return e.effects;
    return 0;
}

// Every family the effects name is a word of the table.
static constexpr bool effects_sound() {
    for (const TvlWordEffect& e : TVL_EFFECTS) {
        bool found = false;
        for (const TvlWord& w : TVL_WORDS) found |= w.keyword == e.family && w.alias_of.empty();
        if (!found) return false;
    }
    return true;
}
static_assert(effects_sound(), "an effect names a word that is not in the language table");
