// api_call: loading the register block and the buffer of an operation and calling the gate.
#include <cstring>

#include "api/api.h"
#include "api/api_internal.h"

Regs api_regs(ApiCode code) {
    Regs r{};
    r.es = API_DATA_SEGMENT;
    r.cx = code;
    return r;
}

IntBuffer api_buffer_both(uint8_t* data, uint16_t size) {
    if (!data) size = 0;
    return IntBuffer{data, size, size, 0, false};
}

IntBuffer api_buffer_out(uint8_t* data, uint16_t capacity) {
    return IntBuffer{data, 0, data ? capacity : uint16_t{0}, 0, false};
}

IntBuffer api_buffer_in(const void* data, uint16_t length) {
    // Sent only: capacity 0, so nothing is ever written through the pointer.
    uint8_t* bytes = static_cast<uint8_t*>(const_cast<void*>(data));
    return IntBuffer{bytes, bytes ? length : uint16_t{0}, 0, 0, false};
}

IntBuffer api_buffer_line(const char* line) {
    if (!line) return api_buffer_in(nullptr, 0);
    size_t n = strnlen(line, 0xFFFE) + 1;
    return api_buffer_in(line, static_cast<uint16_t>(n));
}

int16_t api_call_plain(ApiCode code) {
    Regs r = api_regs(code);
    return ApiGate(r, nullptr);
}

int16_t api_call_si(ApiCode code, int16_t si) {
    Regs r = api_regs(code);
    r.si = static_cast<uint16_t>(si);
    return ApiGate(r, nullptr);
}

int16_t api_call_bx(ApiCode code, IntBuffer buffer, int16_t si) {
    Regs r = api_regs(code);
    r.bx = API_BUFFER_OFFSET;
    r.si = static_cast<uint16_t>(si);
    return ApiGate(r, &buffer);
}
