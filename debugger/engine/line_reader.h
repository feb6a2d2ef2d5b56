// line_reader: the one-pass reader of a script's lines that indexing and tvldebug --check
// share: large reads into a buffer, and each line cut exactly as read_text_line cuts it (at
// most LINE_READ_MAX characters, LF, CR LF or a lone CR ending it). The LFs are found 64
// bytes a step and listed, so that a line costs its list entry and no search. Inline, so
// that the loops over the lines keep it in registers. A large file is read ahead by a thread
// of the buffer's (line_ahead.cpp): the kernel's copy of a chunk overlaps the work on the
// lines of the chunk before, and the bytes and lines are those of the reads made in turn.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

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

// Control characters other than tab and LF (CR, NUL, the bytes of no text file, ...) that a
// buffer's positions are listed for; past that many, every line from the next one on counts
// as holding one.
constexpr size_t ODDS_MAX = 64;

// Reading ahead: chunks of AHEAD_CHUNK bytes in AHEAD_SLOTS slots, the reader's lines in
// one while the thread reads the next ones into the others and lists their LFs and other
// control characters. Each slot keeps AHEAD_ROOM bytes before its chunk for the unread end
// of the chunk before (less than LOOKAHEAD), and PADDING after it. A file of fewer than
// AHEAD_WORTH bytes is read by the reader itself: a thread costs more than it saves there.
constexpr size_t AHEAD_CHUNK = size_t{1} << 18;
constexpr size_t AHEAD_SLOTS = 4;
static_assert(AHEAD_SLOTS % 2 == 0);
constexpr size_t AHEAD_ROOM = (LOOKAHEAD + BLOCK - 1) / BLOCK * BLOCK;
constexpr size_t AHEAD_SLOT = AHEAD_ROOM + AHEAD_CHUNK + PADDING;
constexpr uint64_t AHEAD_WORTH = 4 * AHEAD_CHUNK;
static_assert(AHEAD_CHUNK >= LOOKAHEAD && AHEAD_CHUNK <= UINT32_MAX / 2);
constexpr size_t AHEAD_FRONT = AHEAD_ROOM + 4;   // the kept bytes' LFs, and 4 written past them
constexpr size_t AHEAD_ENDS = AHEAD_FRONT + AHEAD_CHUNK + 4;

// The read-ahead thread and its slots. Chunk n of the file (from `offset` on) goes into slot
// n % AHEAD_SLOTS once the reader is done with chunk n - AHEAD_SLOTS (`released` counts the
// chunks it is done with). Whoever claims a chunk first reads it (`claimed`: the next chunk
// nobody has claimed): the thread ahead of the reader, or the reader itself when the thread
// has not come to it (a thread that the system does not run for a while costs the reader
// nothing then). `ready` tells which chunk each slot holds (its number + 1); a short chunk
// is the last.
struct Ahead {
    char* slots = nullptr;   // AHEAD_SLOTS * AHEAD_SLOT bytes, made at the first large file
    std::thread worker;
    int fd = -1;
    uint64_t offset = 0;
    size_t length[AHEAD_SLOTS] = {};   // the bytes of each slot's chunk
    // Each slot's lists, made for its chunk behind room for those of the bytes kept before
    // it: the LFs (AHEAD_ENDS entries a slot), the other control characters.
    uint32_t* ends = nullptr;
    uint32_t end_count[AHEAD_SLOTS] = {};
    uint32_t odds[AHEAD_SLOTS][2 * ODDS_MAX] = {};
    uint32_t odd_count[AHEAD_SLOTS] = {};
    size_t odd_limit[AHEAD_SLOTS] = {};
    // Futex words: a wait needs no proxy.
    std::atomic<uint32_t> claimed{0}, released{0};
    std::atomic<uint32_t> ready[AHEAD_SLOTS] = {};
    std::atomic<bool> quit{false};
    Ahead() = default;
    Ahead(const Ahead&) = delete;
    Ahead& operator=(const Ahead&) = delete;
    ~Ahead();
};

// Reads chunk `n` into its slot and lists it, and marks the slot ready.
void ahead_read(Ahead& a, uint32_t n);

// Starts the thread on `fd` from `offset` (a previous one ended first); false when it cannot
// be had, and the reader reads itself.
bool ahead_start(Ahead& a, int fd, uint64_t offset);
// Ends the thread, if any: a read under way is finished first and nothing is read after.
void ahead_stop(Ahead& a);

// What a reader reads into: the file's bytes, where the LFs among them are, and where the
// other control characters are.
struct Buffer {
    alignas(BLOCK) char bytes[BUFFER_SIZE];
    uint32_t ends[ENDS_WINDOW + 4];   // a window's LFs, and the 4 written past them at most
    uint32_t odds[ODDS_MAX];
    Ahead ahead;
};

// A read buffer over the file: at least LOOKAHEAD bytes from `at` on, or all that is left.
// The buffer is scanned a window at a time as the lines reach it (up to `scanned`): its
// LFs listed for the window (ends[end_next] up to ends[end_count]), its other control
// characters for the whole buffer (odds[odd_next] up to odds[odd_count]; from `odd_limit`
// on unknown). Scripts have few of those, so a line that holds none needs no more than its
// LF. The file is read with pread from `fd`, or with fread from `stream` when it has no
// descriptor (a text in memory). With `ahead`, `buffer` is the slot of chunk `chunk` - 1,
// whose lists the thread made (take_chunk): the whole slot counts as scanned.
struct Reader {
    char* buffer;      // BUFFER_SIZE bytes, or a slot's AHEAD_SLOT
    uint32_t* ends;
    uint32_t* odds;
    int fd;
    FILE* stream;
    uint64_t offset;   // of the byte after the buffer's contents
    size_t at, have;
    bool ended;
    size_t scanned;
    uint32_t end_next, end_count;
    uint32_t odd_next, odd_count;
    size_t odd_limit;
    Ahead* ahead;      // the thread that reads ahead, or null
    uint32_t chunk;    // the next chunk to take from it
};

// A reader of `file` from `start`; a regular file of AHEAD_WORTH bytes or more beyond it is
// read ahead. A reader of the buffer before is ended.
inline Reader open(Buffer& buffer, FILE* file, uint64_t start) {
    ahead_stop(buffer.ahead);
    int fd = fileno(file);
    struct stat st;
    bool large = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                 static_cast<uint64_t>(st.st_size) >= start + AHEAD_WORTH;
    Ahead* ahead = large && ahead_start(buffer.ahead, fd, start) ? &buffer.ahead : nullptr;
    return Reader{buffer.bytes, buffer.ends, buffer.odds, fd, fd >= 0 ? nullptr : file, start, 0, 0, false,
                  0, 0, 0, 0, 0, SIZE_MAX, ahead, 0};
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

// The LFs (bit i set where p[i] is one) and the other control characters but tab of the
// BLOCK bytes at `p` (64-byte aligned).
struct BlockMarks {
    uint64_t newlines, odd;
};

[[gnu::always_inline]] inline BlockMarks block_marks(const char* p) {
    BlockMarks m{0, 0};
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi8('\n'), tab = _mm_set1_epi8('\t'), top = _mm_set1_epi8(0x1f);
    __m128i x[4], odd[4], any = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
        x[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        __m128i lf = _mm_cmpeq_epi8(x[i], newline);
        __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x[i], top), x[i]);
        odd[i] = _mm_andnot_si128(_mm_or_si128(lf, _mm_cmpeq_epi8(x[i], tab)), control);
        any = _mm_or_si128(any, odd[i]);
        m.newlines |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(lf))} << (16 * i);
    }
    if (_mm_movemask_epi8(any)) [[unlikely]]
        for (int i = 0; i < 4; ++i) m.odd |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(odd[i]))} << (16 * i);
#else
    for (size_t i = 0; i < BLOCK; ++i) {
        auto c = static_cast<unsigned char>(p[i]);
        m.newlines |= uint64_t{c == '\n'} << i;
        m.odd |= uint64_t{c < 0x20 && c != '\n' && c != '\t'} << i;
    }
#endif
    return m;
}

// The set bits of a word, counted without branches (the baseline instruction set has no
// popcount).
inline uint32_t bit_count(uint64_t m) {
    m = m - ((m >> 1) & UINT64_C(0x5555555555555555));
    m = (m & UINT64_C(0x3333333333333333)) + ((m >> 2) & UINT64_C(0x3333333333333333));
    m = (m + (m >> 4)) & UINT64_C(0x0F0F0F0F0F0F0F0F);
    return static_cast<uint32_t>((m * UINT64_C(0x0101010101010101)) >> 56);
}

// One block's marks into the lists (the block at `base`, the window ending at `to`); the
// count of LFs listed so far returned. Four positions are written for every block, most of
// them past the block's count, so that a block with up to four LFs (lines of 16 characters
// on average, or longer) takes no branch. `hardware`: the processor counts and finds bits.
template <bool hardware>
[[gnu::always_inline]] inline uint32_t list_block(Reader& r, BlockMarks marks, size_t base, size_t to, uint32_t count) {
    uint64_t m = marks.newlines;
    if (to - base < BLOCK) {
        uint64_t inside = (UINT64_C(1) << (to - base)) - 1;
        m &= inside;
        marks.odd &= inside;
    }
    for (; marks.odd && r.odd_limit == SIZE_MAX; marks.odd &= marks.odd - 1) {
        size_t odd = base + static_cast<size_t>(std::countr_zero(marks.odd));
        if (r.odd_count == ODDS_MAX) r.odd_limit = odd;
        else r.odds[r.odd_count++] = static_cast<uint32_t>(odd);
    }
    uint32_t n;
    if constexpr (hardware) n = static_cast<uint32_t>(__builtin_popcountll(m));
    else n = bit_count(m);
    uint32_t* out = r.ends + count;
    auto next = [&m, base] {
        auto at = static_cast<uint32_t>(base + static_cast<size_t>(std::countr_zero(m)));
        m &= m - 1;
        return at;
    };
    out[0] = next();
    out[1] = next();
    out[2] = next();
    out[3] = next();
    for (uint32_t i = 4; i < n; ++i) out[i] = next();
    return count + n;
}

// The LFs from `from` to `to` listed, and the other control characters; the LFs' count.
inline uint32_t scan_window(Reader& r, size_t from, size_t to) {
    uint32_t count = 0;
    for (size_t base = from; base < to; base += BLOCK) count = list_block<false>(r, block_marks(r.buffer + base), base, to, count);
    return count;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same 32 bytes a step, on processors with AVX2 (chosen when the reader first scans).
#define LINE_READER_AVX2 1
[[gnu::target("avx2"), gnu::always_inline]] inline BlockMarks block_marks_avx2(const char* p) {
    const __m256i newline = _mm256_set1_epi8('\n'), tab = _mm256_set1_epi8('\t'), top = _mm256_set1_epi8(0x1f);
    __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
    __m256i b = _mm256_load_si256(reinterpret_cast<const __m256i*>(p + 32));
    __m256i lfa = _mm256_cmpeq_epi8(a, newline), lfb = _mm256_cmpeq_epi8(b, newline);
    __m256i odda = _mm256_andnot_si256(_mm256_or_si256(lfa, _mm256_cmpeq_epi8(a, tab)),
                                       _mm256_cmpeq_epi8(_mm256_min_epu8(a, top), a));
    __m256i oddb = _mm256_andnot_si256(_mm256_or_si256(lfb, _mm256_cmpeq_epi8(b, tab)),
                                       _mm256_cmpeq_epi8(_mm256_min_epu8(b, top), b));
    auto bits = [](int low, int high) {
        return uint64_t{static_cast<uint32_t>(low)} | uint64_t{static_cast<uint32_t>(high)} << 32;
    };
    return {bits(_mm256_movemask_epi8(lfa), _mm256_movemask_epi8(lfb)),
            bits(_mm256_movemask_epi8(odda), _mm256_movemask_epi8(oddb))};
}

[[gnu::target("avx2,popcnt,bmi")]] inline uint32_t scan_window_avx2(Reader& r, size_t from, size_t to) {
    uint32_t count = 0;
    for (size_t base = from; base < to; base += BLOCK)
        count = list_block<true>(r, block_marks_avx2(r.buffer + base), base, to, count);
    return count;
}

inline bool avx2() {
    static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
    return yes;
}
#endif

// The LFs from `from` to `to` listed from r.ends on, and the other control characters; the
// LFs' count.
inline uint32_t scan_range(Reader& r, size_t from, size_t to) {
#if defined(LINE_READER_AVX2)
    return avx2() ? scan_window_avx2(r, from, to) : scan_window(r, from, to);
#else
    return scan_window(r, from, to);
#endif
}

// The next window's LFs listed in order, and its other control characters.
inline void scan_ends(Reader& r) {
    size_t from = r.scanned, to = from + ENDS_WINDOW < r.have ? from + ENDS_WINDOW : r.have;
    r.end_count = scan_range(r, from, to);
    r.scanned = to;
    r.end_next = 0;
}

// The lists start again with the buffer's bytes from `at` on (the blocks' steps start at
// a multiple of BLOCK: what a list holds before `at` is passed over).
inline void rescan(Reader& r) {
    r.scanned = r.at & ~(BLOCK - 1);
    r.end_next = r.end_count = 0;
    r.odd_next = r.odd_count = 0;
    r.odd_limit = SIZE_MAX;
}

// The next chunk, behind the unread bytes of the one before, with its lists and those of
// the kept bytes; the one before is then given back to the thread. A chunk the thread has
// not claimed yet the reader reads itself; it waits only for one the thread is reading.
// The thread is woken when half the slots are free (a wake-up a chunk would cost the reader
// a system call each), and before the reader waits for it.
inline void take_chunk(Reader& r) {
    Ahead& a = *r.ahead;
    std::atomic<uint32_t>& ready = a.ready[r.chunk % AHEAD_SLOTS];
    if (ready.load(std::memory_order_acquire) != r.chunk + 1) {
        uint32_t mine = r.chunk;
        if (a.claimed.compare_exchange_strong(mine, r.chunk + 1, std::memory_order_acq_rel)) {
            ahead_read(a, r.chunk);
        } else {
            a.released.notify_one();
            for (uint32_t held; (held = ready.load(std::memory_order_acquire)) != r.chunk + 1;)
                ready.wait(held, std::memory_order_acquire);
        }
    }
    size_t k = r.chunk % AHEAD_SLOTS;
    char* slot = a.slots + k * AHEAD_SLOT;
    size_t rest = r.have - r.at, length = a.length[k];
    memcpy(slot + AHEAD_ROOM - rest, r.buffer + r.at, rest);
    a.released.store(r.chunk, std::memory_order_release);
    if (r.chunk % (AHEAD_SLOTS / 2) == 0) a.released.notify_one();
    ++r.chunk;
    r.buffer = slot;
    r.at = AHEAD_ROOM - rest;
    r.have = AHEAD_ROOM + length;
    r.offset += length;
    r.ended = length < AHEAD_CHUNK;
    // The kept bytes' lists at the slot's lists' front, then moved up against the chunk's.
    uint32_t* ends = a.ends + k * AHEAD_ENDS;
    uint32_t* odds = a.odds[k];
    r.ends = ends;
    r.odds = odds;
    r.odd_count = 0;
    r.odd_limit = SIZE_MAX;
    uint32_t kept = scan_range(r, r.at & ~(BLOCK - 1), AHEAD_ROOM);
    memmove(ends + AHEAD_FRONT - kept, ends, kept * sizeof *ends);
    r.ends = ends + AHEAD_FRONT - kept;
    r.end_count = kept + a.end_count[k];
    r.end_next = 0;
    if (r.odd_limit == SIZE_MAX) {
        memmove(odds + ODDS_MAX - r.odd_count, odds, r.odd_count * sizeof *odds);
        r.odds = odds + ODDS_MAX - r.odd_count;
        r.odd_count += a.odd_count[k];
        r.odd_limit = a.odd_limit[k];
    }
    r.odd_next = 0;
    r.scanned = r.have;
}

// Keeps the unread bytes and reads on while fewer than LOOKAHEAD are at hand. The end, or a
// file that cannot be read on, ends the reader: what was read counts.
inline void fill(Reader& r) {
    if (r.ended || r.have - r.at >= LOOKAHEAD) return;
    if (r.ahead) return take_chunk(r);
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
    rescan(r);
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

// Where the first control character other than tab and LF at or after `at` may be: at no
// place before the one returned is there one. `at` lies in the scanned part.
[[gnu::always_inline]] inline size_t next_odd(Reader& r, size_t at) {
    while (r.odd_next < r.odd_count && r.odds[r.odd_next] < at) ++r.odd_next;
    size_t odd = r.odd_next < r.odd_count ? r.odds[r.odd_next] : r.odd_limit;
    return odd < at ? at : odd;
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
    if (next_odd(r, at) < at + k) [[unlikely]] {   // a CR or a NUL may end the line or its text
        if (const void* cr = memchr(p, '\r', k)) k = static_cast<size_t>(static_cast<const char*>(cr) - p);
        const void* nul = memchr(p, '\0', k);
        length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - p) : k;
    }
    *chars = k;
    *text_length = length;
    size_t used = k + line_end_length(p, k, avail);
    r.at = at + used;
    if (newline < used) ++r.end_next;
    return used;
}

}  // namespace line_reader
