// line_reader: the one-pass reader of a script's lines that indexing and tvldebug --check
// share: large reads into a buffer, and each line cut exactly as read_text_line cuts it (at
// most LINE_READ_MAX characters, LF, CR LF or a lone CR ending it). The LFs are found 64
// bytes a step and listed, so that a line costs its list entry and no search. Inline, so
// that the loops over the lines keep it in registers.
#pragma once
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "debugger/engine/engine.h"
#include "debugger/engine/keywords.h"

namespace line_reader {

constexpr size_t CHUNK = size_t{1} << 18;
constexpr size_t LOOKAHEAD = LINE_READ_MAX + 2;   // a longest line and a CR LF after it
// The newlines are found 64 bytes a step, which may read 63 bytes past the buffer's contents;
// the keyword lookup reads 16 bytes from any line's start (keywords::leading_key).
constexpr size_t BLOCK = 64;
constexpr size_t PADDING = BLOCK;
static_assert(PADDING >= keywords::PACKED_MAX);
constexpr size_t BUFFER_SIZE = CHUNK + PADDING;
// The newlines' positions are listed for this many bytes of the buffer at a time.
constexpr size_t ENDS_WINDOW = 4096;
static_assert(ENDS_WINDOW % BLOCK == 0 && CHUNK % ENDS_WINDOW == 0);

// What a reader reads into: the file's bytes and where the LFs among them are.
struct Buffer {
    alignas(BLOCK) char bytes[BUFFER_SIZE];
    uint32_t ends[ENDS_WINDOW + 4];   // a window's LFs, and the 4 written past them at most
};

// A read buffer over the file: at least LOOKAHEAD bytes from `at` on, or all that is left;
// the LFs from `at` on listed a window at a time (ends[end_next] up to ends[end_count], the
// window scanned up to `scanned`); and where the next CR and the next NUL in it are (rare in
// scripts, so each is looked for once in a buffer and again only when the lines have passed
// it). `special` is the nearer of the two: a line that does not reach it needs neither. The
// file is read with pread from `fd`, or with fread from `stream` when it has no descriptor
// (a text in memory).
struct Reader {
    char* buffer;      // BUFFER_SIZE bytes
    uint32_t* ends;
    int fd;
    FILE* stream;
    uint64_t offset;   // of the byte after the buffer's contents
    size_t at, have;
    bool ended;
    size_t next_cr, next_nul;   // positions in the buffer at or after `at`, `have` for none
    size_t special;
    size_t scanned;
    uint32_t end_next, end_count;
};

inline Reader open(Buffer& buffer, FILE* file, uint64_t start) {
    int fd = fileno(file);
    return Reader{buffer.bytes, buffer.ends, fd, fd >= 0 ? nullptr : file, start, 0, 0, false, 0, 0, 0, 0, 0, 0};
}

inline size_t find_from(const Reader& r, size_t from, char c) {
    const void* q = memchr(r.buffer + from, c, r.have - from);
    return q ? static_cast<size_t>(static_cast<const char*>(q) - r.buffer) : r.have;
}

// After `at` has moved on: the CR and NUL that it passed looked for again.
inline void seek_specials(Reader& r) {
    if (r.next_cr < r.at) r.next_cr = find_from(r, r.at, '\r');
    if (r.next_nul < r.at) r.next_nul = find_from(r, r.at, '\0');
    r.special = r.next_cr < r.next_nul ? r.next_cr : r.next_nul;
}

// Keeps the unread bytes and reads on while fewer than LOOKAHEAD are at hand. The end, or a
// file that cannot be read on, ends the reader: what was read counts.
inline void fill(Reader& r) {
    if (r.ended || r.have - r.at >= LOOKAHEAD) return;
    memmove(r.buffer, r.buffer + r.at, r.have - r.at);
    r.have -= r.at;
    r.at = 0;
    while (!r.ended && r.have < LOOKAHEAD) {
        ssize_t n;
        if (r.fd >= 0) {
            n = pread(r.fd, r.buffer + r.have, CHUNK - r.have, static_cast<off_t>(r.offset));
            if (n < 0 && errno == EINTR) continue;
        } else {
            n = static_cast<ssize_t>(fread(r.buffer + r.have, 1, CHUNK - r.have, r.stream));
        }
        if (n <= 0) {
            r.ended = true;
            break;
        }
        r.have += static_cast<size_t>(n);
        r.offset += static_cast<uint64_t>(n);
    }
    r.next_cr = find_from(r, 0, '\r');
    r.next_nul = find_from(r, 0, '\0');
    r.special = r.next_cr < r.next_nul ? r.next_cr : r.next_nul;
    r.scanned = 0;
    r.end_next = r.end_count = 0;
}

// Where lines that start now have their lookahead in the buffer, or the file ends in it.
inline size_t stop(const Reader& r) { return r.ended ? r.have : r.have - LOOKAHEAD + 1; }

// The bytes a line end takes at `p[at]` (LF, CR LF or a lone CR), `avail` bytes being at hand.
inline size_t line_end_length(const char* p, size_t at, size_t avail) {
    if (at >= avail) return 0;
    if (p[at] == '\n') return 1;
    if (p[at] != '\r') return 0;
    return at + 1 < avail && p[at + 1] == '\n' ? 2 : 1;
}

// Bit i set where p[i] is an LF, for the BLOCK bytes at `p`.
[[gnu::always_inline]] inline uint64_t newline_mask(const char* p) {
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi8('\n');
    auto marks = [&](int i) {
        __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        return uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, newline)))};
    };
    return marks(0) | marks(1) << 16 | marks(2) << 32 | marks(3) << 48;
#else
    uint64_t m = 0;
    for (size_t i = 0; i < BLOCK; ++i) m |= uint64_t{p[i] == '\n'} << i;
    return m;
#endif
}

// The set bits of a word, counted without branches (the baseline instruction set has no
// popcount).
inline uint32_t bit_count(uint64_t m) {
    m = m - ((m >> 1) & UINT64_C(0x5555555555555555));
    m = (m & UINT64_C(0x3333333333333333)) + ((m >> 2) & UINT64_C(0x3333333333333333));
    m = (m + (m >> 4)) & UINT64_C(0x0F0F0F0F0F0F0F0F);
    return static_cast<uint32_t>((m * UINT64_C(0x0101010101010101)) >> 56);
}

// The LFs of the next window listed in order. Four positions are written for every block,
// most of them past the block's count, so that a block with up to four LFs (lines of 16
// characters on average, or longer) takes no branch.
inline void scan_ends(Reader& r) {
    size_t from = r.scanned, to = from + ENDS_WINDOW < r.have ? from + ENDS_WINDOW : r.have;
    uint32_t count = 0;
    for (size_t base = from; base < to; base += BLOCK) {
        uint64_t m = newline_mask(r.buffer + base);
        if (to - base < BLOCK) m &= (UINT64_C(1) << (to - base)) - 1;
        uint32_t n = bit_count(m);
        uint32_t* out = r.ends + count;
        for (int i = 0; i < 4; ++i) {
            out[i] = static_cast<uint32_t>(base + static_cast<size_t>(std::countr_zero(m)));
            m &= m - 1;
        }
        for (uint32_t i = 4; i < n; ++i) {
            out[i] = static_cast<uint32_t>(base + static_cast<size_t>(std::countr_zero(m)));
            m &= m - 1;
        }
        count += n;
    }
    r.scanned = to;
    r.end_next = 0;
    r.end_count = count;
}

// The first LF at or after `at`, or `have`.
[[gnu::always_inline]] inline size_t next_newline(Reader& r, size_t at) {
    for (;;) {
        for (; r.end_next < r.end_count; ++r.end_next)
            if (r.ends[r.end_next] >= at) return r.ends[r.end_next];
        if (r.scanned >= r.have) return r.have;
        scan_ends(r);
    }
}

// The line at `at`: its characters (at most LINE_READ_MAX) in *chars and its text up to a
// NUL in *text_length; returns the bytes it takes with its line end. Moves the reader on.
[[gnu::always_inline]] inline size_t take_line(Reader& r, size_t at, size_t* chars, size_t* text_length) {
    const char* p = r.buffer + at;
    size_t avail = r.have - at;
    size_t limit = avail < static_cast<size_t>(LINE_READ_MAX) ? avail : LINE_READ_MAX;
    size_t newline = next_newline(r, at) - at;
    size_t k = newline < limit ? newline : limit;
    size_t length = k;
    if (r.special < at + k) {
        if (r.next_cr < at + k) k = r.next_cr - at;
        length = r.next_nul < at + k ? r.next_nul - at : k;
    }
    *chars = k;
    *text_length = length;
    size_t used = k + line_end_length(p, k, avail);
    r.at = at + used;
    if (newline < used) ++r.end_next;
    if (r.special < r.at) seek_specials(r);
    return used;
}

}  // namespace line_reader
