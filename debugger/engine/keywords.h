// keywords: looking up the first word of a line among the command table's keywords, as every
// line of a script is when it is indexed. The word is packed into two machine words (the
// keywords have fewer than 16 characters), letter case folded (the keywords are ASCII),
// and found by a perfect hash: one slot, one compare, no string functions. Inline, so that
// the index's loop keeps it in registers; the table is built at compile time by
// command_table.cpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "debugger/engine/engine.h"
#include "debugger/engine/words.h"

namespace keywords {

constexpr size_t PACKED_MAX = 16;
constexpr int SLOT_BITS = 10;   // 1024 slots for 132 keywords: a perfect hash is easy to find
constexpr int SLOTS = 1 << SLOT_BITS;
constexpr int COUNT = 132;      // entries of CommandTable (checked there)
constexpr uint64_t ONES = UINT64_C(0x0101010101010101), HIGH = ONES * 0x80;

// A key names its command table entry by number rather than by address, so that the table
// holds no address for the loader to fill in and stays read-only data.
struct Key {
    uint64_t lo, hi;         // the keyword packed; {0, 0} in the empty key
    uint8_t command;         // 1 + the entry's index in CommandTable; 0 in the empty key
    int16_t command_class;   // the entry's
};

// The key's command table entry (null for the empty key).
inline const CommandEntry* entry_of(const Key& key) { return key.command ? &CommandTable[key.command - 1] : nullptr; }

struct Table {
    uint64_t multiplier;   // of the hash; chosen so that no two keys share a slot
    uint8_t key_of_slot[SLOTS];   // 0: no keyword hashes here, else 1 + the keyword's index
    Key keys[COUNT + 1];          // keys[0] is the empty key
};

extern const Table table;

// The bytes below `n` of a word (all of them from 8 on, none at 0 or below).
constexpr uint64_t low_bytes(long n) {
    return n >= 8 ? ~UINT64_C(0) : n <= 0 ? 0 : (UINT64_C(1) << (8 * n)) - 1;
}

// The first `n` (at most 8) bytes at `p` in one machine word, the others zero: overlapping
// loads of fixed size, so that nothing past `p + n` is read.
[[gnu::always_inline]] inline uint64_t load_bytes(const char* p, size_t n) {
    uint64_t a = 0;
    if (n >= 8) {
        memcpy(&a, p, 8);
        return a;
    }
    if (n >= 4) {
        uint32_t x, y;
        memcpy(&x, p, 4);
        memcpy(&y, p + n - 4, 4);
        return x | (uint64_t{y} << (8 * (n - 4)));
    }
    if (n == 0) return 0;
    a = static_cast<unsigned char>(p[0]) | (uint64_t{static_cast<unsigned char>(p[n / 2])} << (8 * (n / 2)));
    return a | uint64_t{static_cast<unsigned char>(p[n - 1])} << (8 * (n - 1));
}

constexpr unsigned slot_of(uint64_t lo, uint64_t hi, uint64_t multiplier) {
    return static_cast<unsigned>((lo * multiplier + hi * UINT64_C(0x9E3779B97F4A7C15)) >> (64 - SLOT_BITS));
}

// Bit 7 of every byte of `x` below 21h (blanks, tabs, line ends, NUL and the other control
// characters); the lowest one is exact.
inline uint64_t control_bytes(uint64_t x) { return (x - ONES * 0x21) & ~x & HIGH; }

// Bit 7 of each byte from byte `n` of a word on (none from 8 on).
inline uint64_t marks_from(size_t n) { return n >= 8 ? 0 : HIGH << (8 * n); }

// Letter case folded for the keywords' characters: every byte of a word gets its 20h bit.
// That maps 'A'..'Z' to 'a'..'z' and keeps ':' and the small letters; of the bytes above 20h
// (the only ones a word is compared with) no other reaches a keyword character.
constexpr uint64_t fold_case(uint64_t x, uint64_t keep) { return (x | ONES * 0x20) & keep; }

// The key of the keyword that a word of `end` characters packed in `lo` and `hi` is (bytes
// past the word ignored), or the empty key.
[[gnu::always_inline]] inline const Key& key_of_word(uint64_t lo, uint64_t hi, long end) {
    lo = fold_case(lo, low_bytes(end));
    hi = fold_case(hi, low_bytes(end - 8));
    const Key& key = table.keys[table.key_of_slot[slot_of(lo, hi, table.multiplier)]];
    return key.lo == lo && key.hi == hi ? key : table.keys[0];
}

// The key of the keyword that the word at the start of `text` is (`length` characters of
// text, the first no separator), or the empty key. With `padded`, 16 bytes may be read from
// `text` whatever `length` is (the index's buffer has them); else nothing past
// `text + length` is read. The word is cut at its first byte below 21h or at the end of the
// text: a separator ends it, and any other such byte belongs to it, so that the word is no
// keyword. The keywords have fewer than 16 characters, so that a longer word never equals
// one: its bytes past the keyword's are not zero.
template <bool padded>
[[gnu::always_inline]] inline const Key& leading_key(const char* text, size_t length) {
    uint64_t lo, hi;
    if (padded) {
        memcpy(&lo, text, 8);
        memcpy(&hi, text + 8, 8);
    } else {
        size_t have = length < PACKED_MAX ? length : PACKED_MAX;
        lo = load_bytes(text, have < 8 ? have : 8);
        hi = have > 8 ? load_bytes(text + 8, have - 8) : 0;
    }
    uint64_t ends_lo = control_bytes(lo) | marks_from(length);
    uint64_t ends_hi = control_bytes(hi) | marks_from(length < 8 ? 0 : length - 8);
    long end = ends_lo   ? __builtin_ctzll(ends_lo) >> 3
               : ends_hi ? 8 + (__builtin_ctzll(ends_hi) >> 3)
                         : static_cast<long>(PACKED_MAX);
    if (static_cast<size_t>(end) < length && !is_word_separator(text[end])) return table.keys[0];
    return key_of_word(lo, hi, end);
}

// The same for a line that ends with an LF and holds no control character but tab before it
// (16 bytes readable from `text`): the first byte below 21h is a separator or that LF.
[[gnu::always_inline]] inline const Key& leading_key_of_line(const char* text) {
    uint64_t lo, hi;
    memcpy(&lo, text, 8);
    memcpy(&hi, text + 8, 8);
    uint64_t ends_lo = control_bytes(lo), ends_hi = control_bytes(hi);
    long end = ends_lo   ? __builtin_ctzll(ends_lo) >> 3
               : ends_hi ? 8 + (__builtin_ctzll(ends_hi) >> 3)
                         : static_cast<long>(PACKED_MAX);
    return key_of_word(lo, hi, end);
}

// The length of the word at the start of `text` (`length` characters).
inline size_t word_length(const char* text, size_t length) {
    size_t n = 0;
    while (n < length && text[n] != ' ' && text[n] != '\t' && text[n] != '\n') ++n;
    return n;
}

}  // namespace keywords

namespace keywords {

// The classes whose lines count toward the load-time warnings (count_load_warnings).
constexpr uint32_t WARNING_CLASSES = 1u << CLASS_IF | 1u << CLASS_ELSE | 1u << CLASS_ENDIF |
                                     1u << CLASS_READHOST | 1u << CLASS_WAIT | 1u << CLASS_WTRANSMIT;
inline bool counts_toward_warnings(int16_t command_class) { return (WARNING_CLASSES >> command_class) & 1; }

// What the first character of a line's first word tells (words.h separators skipped first).
enum Lead : uint8_t { LEAD_OTHER, LEAD_LETTER, LEAD_NONE, LEAD_DOLLAR, LEAD_SEPARATOR };

constexpr struct LeadTable {
    Lead of[256];
    constexpr LeadTable() : of() {
        for (int c = 'A'; c <= 'Z'; ++c) of[c] = of[c + 'a' - 'A'] = LEAD_LETTER;   // every keyword's
        of[static_cast<unsigned char>(':')] = of[static_cast<unsigned char>(';')] = LEAD_NONE;
        of[static_cast<unsigned char>('$')] = LEAD_DOLLAR;
        of[static_cast<unsigned char>(' ')] = of[static_cast<unsigned char>('\t')] = LEAD_SEPARATOR;
        of[static_cast<unsigned char>('\n')] = LEAD_SEPARATOR;
    }
} LEAD;

// The command class of `length` characters of a line as the index stores it, the load-time
// warnings aside: a blank line, a label or a comment has none (no keyword begins with ":",
// ";" or "$"), a "$" word is re-read after substitution, a keyword gives its class and any
// other word names a script to invoke. `key` is the keyword's (the empty key for none),
// `lead` the offset of the first word and, for the classes that count toward the warnings,
// `rest` the offset of what follows the keyword.
struct LineKind {
    int16_t command_class;
    const Key* key;
    size_t lead, rest;
};

// `padded` as for leading_keyword.
template <bool padded>
[[gnu::always_inline]] inline LineKind line_kind(const char* text, size_t length) {
    size_t lead = 0;
    Lead kind = LEAD_NONE;
    while (lead < length && (kind = LEAD.of[static_cast<unsigned char>(text[lead])]) == LEAD_SEPARATOR) ++lead;
    if (kind == LEAD_LETTER && lead < length) [[likely]] {
        const Key& key = leading_key<padded>(text + lead, length - lead);
        if (!key.command) return {CLASS_CALL, &key, lead, 0};
        size_t rest = counts_toward_warnings(key.command_class) ? lead + word_length(text + lead, length - lead) : 0;
        return {key.command_class, &key, lead, rest};
    }
    int16_t c = lead == length || kind == LEAD_NONE ? int16_t{CLASS_NONE}
                : kind == LEAD_DOLLAR               ? int16_t{CLASS_DOLLAR}
                                                    : int16_t{CLASS_CALL};
    return {c, &table.keys[0], lead, 0};
}

// The class alone; *rest as line_kind gives it, for the classes that count toward the warnings.
template <bool padded>
[[gnu::always_inline]] inline int16_t line_class(const char* text, size_t length, size_t* rest) {
    LineKind k = line_kind<padded>(text, length);
    if (counts_toward_warnings(k.command_class)) *rest = k.rest;
    return k.command_class;
}


}  // namespace keywords
