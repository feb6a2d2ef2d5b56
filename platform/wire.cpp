// wire: encoding and decoding of the API frame (layout in platform/wire.h and
// docs/protocol.md). Pure functions over byte buffers; no I/O here.
#include "platform/wire.h"

#include <cstring>

// Stores the low byte first whatever the host's own order, and byte by byte, so p needs no
// alignment: 0x1234 becomes 34 12.
static void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

constexpr size_t FLAGS_AT = 4 + 2;   // after the magic and the version

// The low half goes first too: WIRE_MAGIC, 0x31505654, becomes 54 56 50 31, the letters T V P 1
// that wire_decode compares one by one.
static void put32(uint8_t* p, uint32_t v) {
    put16(p, static_cast<uint16_t>(v & 0xFFFF));
    put16(p + 2, static_cast<uint16_t>(v >> 16));
}

static uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The order of v is the order on the wire, and words_to_regs must mirror it: a change to one alone
// swaps registers without any error.
static void regs_to_words(const Regs& r, uint16_t w[9]) {
    const uint16_t v[9] = {r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.bp, r.es, r.flags};
    memcpy(w, v, sizeof v);
}

static void words_to_regs(const uint16_t w[9], Regs* r) {
    r->ax = w[0];
    r->bx = w[1];
    r->cx = w[2];
    r->dx = w[3];
    r->si = w[4];
    r->di = w[5];
    r->bp = w[6];
    r->es = w[7];
    r->flags = w[8];
}

size_t wire_encode_parts(const Regs& regs, uint16_t flags, uint16_t capacity, const uint8_t* data,
                         uint16_t length, uint8_t* out, size_t out_size) {
    // All checks come before the first write, so a return of 0 leaves `out` untouched, and an
    // oversized length is never used to read `data`.
    if (length > WIRE_MAX_BUFFER || capacity > WIRE_MAX_BUFFER) return 0;
    if (flags & ~(WIRE_FLAG_TERMINAL | WIRE_FLAG_BUSY)) return 0;
    size_t total = WIRE_HEADER_SIZE + length;
    if (out_size < total) return 0;
    put32(out, WIRE_MAGIC);
    put16(out + 4, WIRE_VERSION);
    put16(out + FLAGS_AT, flags);
    uint16_t w[9];
    regs_to_words(regs, w);
    // Nine words from offset 8 fill bytes 8 to 25, which puts capacity at 26, length at 28 and the
    // buffer at 30.
    for (int i = 0; i < 9; ++i) put16(out + 8 + 2 * i, w[i]);
    put16(out + 26, capacity);
    put16(out + 28, length);
    if (length) memcpy(out + WIRE_HEADER_SIZE, data, length);
    return total;
}

size_t wire_encode(const WireFrame& frame, uint8_t* out, size_t out_size) {
    return wire_encode_parts(frame.regs, frame.flags, frame.capacity, frame.data, frame.length, out, out_size);
}

// Each field is checked as soon as its bytes are there, so a bad prefix is refused early
// (a reader never waits for more bytes of a frame that can never be valid).
WireStatus wire_decode(const uint8_t* in, size_t size, WireFrame* frame, size_t* consumed) {
    static const uint8_t magic[4] = {'T', 'V', 'P', '1'};
    // Compares only the bytes that have arrived: "TV" passes here and gives WIRE_NEED_MORE below,
    // while "TX" is refused at its second byte.
    for (size_t i = 0; i < 4 && i < size; ++i)
        if (in[i] != magic[i]) return WIRE_BAD_MAGIC;
    if (size < 6) return WIRE_NEED_MORE;
    if (get16(in + 4) != WIRE_VERSION) return WIRE_BAD_VERSION;
    if (size < 8) return WIRE_NEED_MORE;
    uint16_t flags = get16(in + FLAGS_AT);
    if (flags & ~(WIRE_FLAG_TERMINAL | WIRE_FLAG_BUSY)) return WIRE_BAD_FLAGS;
    // 28 is the end of the capacity field, so a bad capacity is refused before the length has
    // arrived.
    if (size < 28) return WIRE_NEED_MORE;
    uint16_t capacity = get16(in + 26);
    if (capacity > WIRE_MAX_BUFFER) return WIRE_TOO_LONG;
    if (size < WIRE_HEADER_SIZE) return WIRE_NEED_MORE;
    uint16_t length = get16(in + 28);
    if (length > WIRE_MAX_BUFFER) return WIRE_TOO_LONG;
    if (size < WIRE_HEADER_SIZE + length) return WIRE_NEED_MORE;
    // The frame is written only from here on, once all of it is present and checked; any other
    // status leaves the caller's frame as it was.
    uint16_t w[9];
    for (int i = 0; i < 9; ++i) w[i] = get16(in + 8 + 2 * i);
    words_to_regs(w, &frame->regs);
    frame->flags = flags;
    frame->capacity = capacity;
    frame->length = length;
    if (length) memcpy(frame->data, in + WIRE_HEADER_SIZE, length);
    if (consumed) *consumed = WIRE_HEADER_SIZE + length;
    return WIRE_OK;
}

// Changes bytes 6 and 7 in place and checks nothing; wire_send calls it after encoding to make the
// terminal flag agree with the descriptor.
void wire_set_flags(uint8_t* encoded, uint16_t flags) { put16(encoded + FLAGS_AT, flags); }
