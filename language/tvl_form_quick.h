// tvl_form_quick: the shapes most lines have, which the emulator's forms take, recognised
// without the grammar (tvl_form.cpp). A quick matcher says "taken" only for a shape its
// family's form takes; for any other it says "not known" and the form decides (a refusal and
// its offset are the form's alone). Inline, so that tvldebug --check's loop over the lines
// keeps them in registers. The line lies in a buffer with at least TVL_FORM_PADDING readable
// bytes past its end, so that a search reads 32 bytes a step; bytes past the end are masked
// off.
#pragma once
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cstddef>
#include <cstdint>

#include "language/tvl_language.h"
#include "language/tvl_words.h"

namespace tvl_quick {

// The families with a quick matcher; NONE for the others.
enum Quick : uint8_t { NONE, TRANSMIT, TIMED_TRANSMIT, READHOST, WAIT, DISPLAY, ANYTHING };

inline bool blank(char c) { return c == ' ' || c == '\t'; }

[[gnu::always_inline]] inline size_t skip_blanks(const char* p, size_t at, size_t n) {
    while (at < n && blank(p[at])) ++at;
    return at;
}

// The first byte at or after `from` below `n` that is `a` or `b`, or `n`.
[[gnu::always_inline]] inline size_t find_either(const char* p, size_t from, size_t n, char a, char b) {
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
    auto marks = [&](size_t at) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb))));
    };
    for (size_t off = from; off < n; off += 32) {
        if (uint32_t hits = marks(off) | marks(off + 16) << 16) {
            size_t at = off + static_cast<size_t>(__builtin_ctz(hits));
            return at < n ? at : n;
        }
    }
    return n;
#else
    while (from < n && p[from] != a && p[from] != b) ++from;
    return from;
#endif
}

// The end of the word at `at` (the next blank or tab, or `n`).
[[gnu::always_inline]] inline size_t word_end(const char* p, size_t at, size_t n) { return find_either(p, at, n, ' ', '\t'); }

// A duration h:m:s, m:s or s (digits, at most 5 a part, and colons; a week at most) in
// seconds, as every command with a time-out reads it; false for anything else.
[[gnu::always_inline]] inline bool duration_seconds(const char* word, size_t size, int* seconds) {
    long parts[3] = {0, 0, 0};
    int count = 0;
    size_t digits = 0;
    for (size_t i = 0; i <= size; ++i) {
        char c = i < size ? word[i] : ':';
        if (c == ':') {
            if (digits == 0) return false;
            ++count;
            digits = 0;
            continue;
        }
        if (c < '0' || c > '9' || count == 3 || ++digits > 5) return false;
        parts[count] = parts[count] * 10 + (c - '0');
    }
    long total = 0;
    for (int i = 0; i < count; ++i) total = total * 60 + parts[i];
    if (total > 7L * 24 * 3600) return false;  // a week at most
    *seconds = static_cast<int>(total);
    return true;
}

// V or v and one to three digits.
[[gnu::always_inline]] inline bool variable(const char* word, size_t size) {
    if (size < 2 || size > 4 || (word[0] != 'V' && word[0] != 'v')) return false;
    for (size_t i = 1; i < size; ++i)
        if (word[i] < '0' || word[i] > '9') return false;
    return true;
}

// One text that ends the line: a quoted text whose first closing quote is the line's last
// character (no doubled quote inside), or a word. take_text and the forms take it.
[[gnu::always_inline]] inline bool text_ends_line(const char* p, size_t at, size_t n) {
    if (at >= n) return false;
    char q = p[at];
    if (q == '\'' || q == '"') return n - at >= 2 && p[n - 1] == q && find_either(p, at + 1, n, q, q) == n - 1;
    return word_end(p, at, n) == n;
}

// A duration word at `at`; its end in *end.
[[gnu::always_inline]] inline bool duration_at(const char* p, size_t at, size_t n, size_t* end) {
    *end = word_end(p, at, n);
    int seconds;
    return *end > at && duration_seconds(p + at, *end - at, &seconds);
}

// Whether the matcher of `quick` takes the `n` characters at `p`, `at` being past the blanks
// after the keyword; the last character is no blank, tab or line end.
[[gnu::always_inline]] inline bool taken(Quick quick, const char* p, size_t at, size_t n) {
    size_t end;
    switch (quick) {
    case TRANSMIT: return text_ends_line(p, at, n);
    case TIMED_TRANSMIT: return duration_at(p, at, n, &end) && text_ends_line(p, skip_blanks(p, end, n), n);
    case READHOST:   // time-out Vn, nothing after
        if (!duration_at(p, at, n, &end)) return false;
        at = skip_blanks(p, end, n);
        end = word_end(p, at, n);
        return end == n && variable(p + at, end - at);
    case WAIT: return duration_at(p, at, n, &end) && end == n;   // a duration, nothing after
    case DISPLAY:   // the rest as written, or one quoted text that ends the line
        return at >= n || (p[at] != '\'' && p[at] != '"') || text_ends_line(p, at, n);
    case ANYTHING: return true;
    case NONE: break;
    }
    return false;
}

struct FamilyQuick {
    std::string_view family;
    Quick quick;
};
constexpr FamilyQuick FAMILIES[] = {
    {"TRANSMIT", TRANSMIT}, {"PTRANSMIT", TRANSMIT}, {"WTRANSMIT", TIMED_TRANSMIT}, {"READHOST", READHOST},
    {"WAIT", WAIT},         {"DISPLAY", DISPLAY},    {"BACKGROUND", ANYTHING},      {"CONTINUE", ANYTHING},
};

constexpr std::array<Quick, TVL_WORD_COUNT> quicks_of_words() {
    std::array<Quick, TVL_WORD_COUNT> quicks{};
    for (size_t i = 0; i < TVL_WORD_COUNT; ++i)
        for (const FamilyQuick& f : FAMILIES)
            if (!quicks[i] && TVL_WORDS[i].in_emulator && f.family == tvl_family(TVL_WORDS[i])) quicks[i] = f.quick;
    return quicks;
}
inline constexpr std::array<Quick, TVL_WORD_COUNT> QUICK_OF = quicks_of_words();

// The matcher of a row of the language table.
inline Quick of(const TvlWord* w) { return QUICK_OF[static_cast<size_t>(w - TVL_WORDS)]; }

}  // namespace tvl_quick
