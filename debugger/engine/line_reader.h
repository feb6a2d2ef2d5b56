// line_reader: the one-pass reader of a script's lines that indexing and tvldebug --check
// share: large reads into a buffer, and each line cut exactly as read_text_line cuts it (at
// most LINE_READ_MAX characters, LF, CR LF or a lone CR ending it). Inline, so that the
// loops over the lines keep it in registers.
#pragma once
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "debugger/engine/engine.h"
#include "debugger/engine/keywords.h"

namespace line_reader {

constexpr size_t CHUNK = size_t{1} << 18;
constexpr size_t LOOKAHEAD = LINE_READ_MAX + 2;   // a longest line and a CR LF after it
// The keyword lookup may read 16 bytes from any line's start (keywords::leading_key), the
// newline search 31 past a line's end.
constexpr size_t PADDING = 32;
static_assert(PADDING >= keywords::PACKED_MAX);
constexpr size_t BUFFER_SIZE = CHUNK + PADDING;

// A read buffer over the file: at least LOOKAHEAD bytes from `at` on, or all that is left;
// and where the next CR and the next NUL in it are (rare in scripts, so each is looked for
// once in a buffer and again only when the lines have passed it). `special` is the nearer
// of the two: a line that does not reach it needs neither. The file is read with pread from
// `fd`, or with fread from `stream` when it has no descriptor (a text in memory).
struct Reader {
    char* buffer;      // BUFFER_SIZE bytes
    int fd;
    FILE* stream;
    uint64_t offset;   // of the byte after the buffer's contents
    size_t at, have;
    bool ended;
    size_t next_cr, next_nul;   // positions in the buffer at or after `at`, `have` for none
    size_t special;
};

inline Reader open(char* buffer, FILE* file, uint64_t start) {
    int fd = fileno(file);
    return Reader{buffer, fd, fd >= 0 ? nullptr : file, start, 0, 0, false, 0, 0, 0};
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

// The first LF in the `limit` bytes at `p`, or `limit`. Lines are short, so it is looked for
// here rather than by a call: 32 bytes a step (most lines take one), which may read up to
// 31 bytes past `limit` (the buffer has them).
[[gnu::always_inline]] inline size_t find_newline(const char* p, size_t limit) {
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi8('\n');
    for (size_t off = 0; off < limit; off += 32) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + off));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + off + 16));
        uint32_t hits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, newline))) |
                        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, newline))) << 16;
        if (hits) {
            size_t at = off + static_cast<size_t>(__builtin_ctz(hits));
            return at < limit ? at : limit;
        }
    }
    return limit;
#else
    const void* lf = memchr(p, '\n', limit);
    return lf ? static_cast<size_t>(static_cast<const char*>(lf) - p) : limit;
#endif
}

// The line at `at`: its characters (at most LINE_READ_MAX) in *chars and its text up to a
// NUL in *text_length; returns the bytes it takes with its line end. Moves the reader on.
[[gnu::always_inline]] inline size_t take_line(Reader& r, size_t at, size_t* chars, size_t* text_length) {
    const char* p = r.buffer + at;
    size_t avail = r.have - at;
    size_t k = find_newline(p, avail < static_cast<size_t>(LINE_READ_MAX) ? avail : LINE_READ_MAX);
    size_t length = k;
    if (r.special < at + k) {
        if (r.next_cr < at + k) k = r.next_cr - at;
        length = r.next_nul < at + k ? r.next_nul - at : k;
    }
    *chars = k;
    *text_length = length;
    size_t used = k + line_end_length(p, k, avail);
    r.at = at + used;
    if (r.special < r.at) seek_specials(r);
    return used;
}

}  // namespace line_reader
