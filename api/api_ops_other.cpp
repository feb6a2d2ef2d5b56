// api_ops_other: the operations whose role this system does not use. Their buffers travel
// both ways (the emulator may read and fill them), bounded by the size the caller gives.
#include "api/api.h"
#include "api/api_internal.h"

int16_t api_function_03h(uint8_t* buffer, uint16_t size, int16_t value) {
    return api_call_bx(0x03, api_buffer_both(buffer, size), value);
}
int16_t api_function_04h(uint8_t* buffer, uint16_t size, int16_t value) {
    return api_call_bx(0x04, api_buffer_both(buffer, size), value);
}
int16_t api_function_0Ch() { return api_call_plain(0x0C); }
int16_t api_function_0Dh(uint8_t* buffer, uint16_t size) {
    return api_call_bx(0x0D, api_buffer_both(buffer, size));
}
int16_t api_function_0Eh() { return api_call_plain(0x0E); }
int16_t api_function_11h() { return api_call_plain(0x11); }
int16_t api_function_12h() { return api_call_plain(0x12); }
int16_t api_function_13h() { return api_call_plain(0x13); }
int16_t api_function_16h(uint8_t* buffer, uint16_t size, int16_t value) {
    return api_call_bx(0x16, api_buffer_both(buffer, size), value);
}
int16_t api_function_17h(uint8_t* buffer, uint16_t size, int16_t value) {
    return api_call_bx(0x17, api_buffer_both(buffer, size), value);
}
int16_t api_function_18h(uint8_t* buffer, uint16_t size, int16_t si, int16_t di) {
    Regs r = api_regs(0x18);
    r.bx = API_BUFFER_OFFSET;  // with ES, the full segment:offset address
    r.si = static_cast<uint16_t>(si);
    r.di = static_cast<uint16_t>(di);
    IntBuffer b = api_buffer_both(buffer, size);
    return ApiGate(r, &b);
}
int16_t api_function_19h() { return api_call_plain(0x19); }
int16_t api_function_1Ah() { return api_call_plain(0x1A); }
int16_t api_function_21h(uint8_t* buffer, uint16_t size) {
    return api_call_bx(0x21, api_buffer_both(buffer, size));
}
int16_t api_function_22h(int16_t value) { return api_call_si(0x22, value); }
int16_t api_function_23h() { return api_call_plain(0x23); }

// 0Bh and 1Fh: buffer in ES:DI, two bytes in BL and BH, a value in SI.
static int16_t call_di_bytes(uint8_t code, uint8_t* buffer, uint16_t size, uint8_t bl,
                             uint8_t bh, int16_t si) {
    Regs r = api_regs(code);
    r.di = API_BUFFER_OFFSET;
    r.bx = reg_make(bh, bl);
    r.si = static_cast<uint16_t>(si);
    IntBuffer b = api_buffer_both(buffer, size);
    return ApiGate(r, &b);
}

int16_t api_function_0Bh(uint8_t* buffer, uint16_t size, uint8_t bl, uint8_t bh, int16_t si) {
    return call_di_bytes(0x0B, buffer, size, bl, bh, si);
}
int16_t api_function_1Fh(uint8_t* buffer, uint16_t size, uint8_t bl, uint8_t bh, int16_t si) {
    return call_di_bytes(0x1F, buffer, size, bl, bh, si);
}

int16_t api_function_20h(uint8_t* buffer, uint16_t size, uint8_t* bl, uint8_t* bh) {
    Regs r = api_regs(0x20);
    r.di = API_BUFFER_OFFSET;
    r.bx = reg_make(bh ? *bh : uint8_t{0}, bl ? *bl : uint8_t{0});
    IntBuffer b = api_buffer_both(buffer, size);
    int16_t result = ApiGate(r, &b);
    // Written back whatever the result, as the emulator left them.
    if (bl) *bl = reg_lo(r.bx);
    if (bh) *bh = reg_hi(r.bx);
    return result;
}
