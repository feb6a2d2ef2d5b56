// Fuzz target: the frame decoder. Any input must decode or be refused cleanly, and a frame
// that decodes must encode back to the same bytes.
#include <cstring>

#include "platform/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static WireFrame frame;
    size_t used = 0;
    WireStatus st = wire_decode(data, size, &frame, &used);
    if (st == WIRE_OK) {
        if (used > size || used != WIRE_HEADER_SIZE + frame.length) __builtin_trap();
        static uint8_t out[WIRE_MAX_FRAME];
        size_t n = wire_encode(frame, out, sizeof out);
        if (n != used || memcmp(out, data, n) != 0) __builtin_trap();
    }
    return 0;
}
