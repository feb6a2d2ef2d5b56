// keywords: looking up the first word of a line among the command table's keywords, as every
// line of a script is when it is indexed. The word is packed into two machine words (the
// keywords have at most 16 characters), ASCII letters in upper case (the keywords are ASCII),
// and found by a perfect hash: one slot, one compare, no string functions. Inline, so that
// the index's loop keeps it in registers; the table is built by command_table.cpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "debugger/engine/engine.h"

namespace keywords {

constexpr size_t PACKED_MAX = 16;
constexpr int SLOT_BITS = 10;   // 1024 slots for 132 keywords: a perfect hash is easy to find
constexpr int SLOTS = 1 << SLOT_BITS;
constexpr int COUNT = 132;      // entries of CommandTable (checked there)
constexpr uint64_t ONES = UINT64_C(0x0101010101010101), HIGH = ONES * 0x80;

struct Key {
    uint64_t lo, hi;             // the keyword packed; {0, 0} in the empty key
    const CommandEntry* entry;   // null in the empty key
    int16_t command_class;       // the entry's
};

struct Table {
    uint64_t multiplier;   // of the hash; chosen by build_table so that no two keys share a slot
    size_t longest;        // characters of the longest keyword
    uint8_t key_of_slot[SLOTS];   // 0: no keyword hashes here, else 1 + the keyword's index
    Key keys[COUNT + 1];          // keys[0] is the empty key
};

extern Table table;
// Builds the table once; every lookup below needs it built.
void build_table();

// Bit 7 of every byte of `x` that equals `c`; the lowest one is exact.
inline uint64_t byte_hits(uint64_t x, unsigned char c) {
    uint64_t v = x ^ (ONES * c);
    return (v - ONES) & ~v & HIGH;
}
// The same for the word separators of words.h, spelt out so that they stay in registers.
inline uint64_t separator_bytes(uint64_t x) {
    return byte_hits(x, ' ') | byte_hits(x, '\t') | byte_hits(x, '\n');
}

// A byte from 'a' to 'z' loses its 20h bit, eight bytes at a time.
inline uint64_t upper_ascii(uint64_t x) {
    uint64_t low7 = x & ~HIGH;
    uint64_t from_a = low7 + ONES * (0x80 - 'a');       // bit 7: byte >= 'a'
    uint64_t past_z = low7 + ONES * (0x80 - 'z' - 1);   // bit 7: byte > 'z'
    uint64_t lower = from_a & ~past_z & ~x & HIGH;
    return x - (lower >> 2);
}

// The bytes below `n` of a word (all of them from 8 on, none at 0 or below).
inline uint64_t low_bytes(long n) {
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

inline unsigned slot_of(uint64_t lo, uint64_t hi, uint64_t multiplier) {
    uint64_t h = (lo ^ (hi * UINT64_C(0xC2B2AE3D27D4EB4F))) * multiplier;
    return static_cast<unsigned>(h >> (64 - SLOT_BITS));
}

// The key of the keyword that the word at the start of `text` is (`length` characters of
// text, the first no separator), or the empty key; *word_length gets the word's length
// (PACKED_MAX + 1 for a longer word). With `padded`, 16 bytes may be read from `text`
// whatever `length` is (the index's buffer has them); else nothing past `text + length` is
// read.
template <bool padded>
[[gnu::always_inline]] inline const Key& leading_key(const char* text, size_t length, size_t* word_length) {
    uint64_t lo, hi;
    if (padded) {
        memcpy(&lo, text, 8);
        memcpy(&hi, text + 8, 8);
    } else {
        size_t have = length < PACKED_MAX ? length : PACKED_MAX;
        lo = load_bytes(text, have < 8 ? have : 8);
        hi = have > 8 ? load_bytes(text + 8, have - 8) : 0;
    }
    // The word ends at its first separator or at the end of the text.
    long n = static_cast<long>(length <= PACKED_MAX ? length : PACKED_MAX + 1);
    uint64_t ends_lo = separator_bytes(lo) | (~low_bytes(n) & HIGH);
    if (ends_lo) {
        n = __builtin_ctzll(ends_lo) / 8;
        hi = 0;
    } else if (uint64_t ends_hi = separator_bytes(hi) | (~low_bytes(n - 8) & HIGH)) {
        n = 8 + __builtin_ctzll(ends_hi) / 8;
        hi &= low_bytes(n - 8);
    }
    *word_length = static_cast<size_t>(n);
    if (static_cast<size_t>(n) > table.longest) return table.keys[0];   // also the longer words
    lo = upper_ascii(lo & low_bytes(n));
    hi = upper_ascii(hi);
    const Key& key = table.keys[table.key_of_slot[slot_of(lo, hi, table.multiplier)]];
    return key.lo == lo && key.hi == hi ? key : table.keys[0];
}

}  // namespace keywords

namespace keywords {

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
// other word names a script to invoke. *rest gets the offset of what follows the keyword.
// `padded` as for leading_keyword.
template <bool padded>
[[gnu::always_inline]] inline int16_t line_class(const char* text, size_t length, size_t* rest) {
    size_t lead = 0;
    Lead kind = LEAD_NONE;
    while (lead < length && (kind = LEAD.of[static_cast<unsigned char>(text[lead])]) == LEAD_SEPARATOR) ++lead;
    if (lead == length || kind == LEAD_NONE) return CLASS_NONE;
    if (kind == LEAD_DOLLAR) return CLASS_DOLLAR;
    if (kind != LEAD_LETTER) return CLASS_CALL;
    size_t word_length;
    const Key& key = leading_key<padded>(text + lead, length - lead, &word_length);
    *rest = lead + word_length;
    return key.entry ? key.command_class : int16_t{CLASS_CALL};
}

// The classes whose lines count toward the load-time warnings (count_load_warnings).
constexpr uint32_t WARNING_CLASSES = 1u << CLASS_IF | 1u << CLASS_ELSE | 1u << CLASS_ENDIF |
                                     1u << CLASS_READHOST | 1u << CLASS_WAIT | 1u << CLASS_WTRANSMIT;
inline bool counts_toward_warnings(int16_t command_class) { return (WARNING_CLASSES >> command_class) & 1; }

}  // namespace keywords
