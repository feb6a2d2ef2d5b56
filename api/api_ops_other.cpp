// api_ops_other: the operations whose role this system does not use. Their buffers travel
// both ways (the emulator may read and fill them), bounded by the size the caller gives.
#include "api/api.h"
#include "api/api_internal.h"

int16_t api_function_03h(uint8_t* buffer, uint16_t size, int16_t value) {
    return api_call_bx(API_FN_FUNCTION_03H, api_buffer_both(buffer, size), value);
}
int16_t api_function_04h(uint8_t* buffer, uint16_t size, int16_t value) {
    return api_call_bx(API_FN_FUNCTION_04H, api_buffer_both(buffer, size), value);
}
int16_t api_function_0Ch() { return api_call_plain(API_FN_FUNCTION_0CH); }
int16_t api_function_0Dh(uint8_t* buffer, uint16_t size) {
    return api_call_bx(API_FN_FUNCTION_0DH, api_buffer_both(buffer, size));
}
int16_t api_function_0Eh() { return api_call_plain(API_FN_FUNCTION_0EH); }
int16_t api_function_11h() { return api_call_plain(API_FN_FUNCTION_11H); }
int16_t api_function_12h() { return api_call_plain(API_FN_FUNCTION_12H); }
int16_t api_function_13h() { return api_call_plain(API_FN_FUNCTION_13H); }
int16_t api_function_16h(uint8_t* buffer, uint16_t size, int16_t value) {
    return api_call_bx(API_FN_FUNCTION_16H, api_buffer_both(buffer, size), value);
}
int16_t api_function_17h(uint8_t* buffer, uint16_t size, int16_t value) {
    return api_call_bx(API_FN_FUNCTION_17H, api_buffer_both(buffer, size), value);
}
int16_t api_function_18h(uint8_t* buffer, uint16_t size, int16_t si, int16_t di) {
    Regs r = api_regs(API_FN_FUNCTION_18H);
    r.bx = API_BUFFER_OFFSET;  // with ES, the full segment:offset address
    r.si = static_cast<uint16_t>(si);
    r.di = static_cast<uint16_t>(di);
    IntBuffer b = api_buffer_both(buffer, size);
    return ApiGate(r, &b);
}
int16_t api_function_19h() { return api_call_plain(API_FN_FUNCTION_19H); }
int16_t api_function_1Ah() { return api_call_plain(API_FN_FUNCTION_1AH); }
int16_t api_function_21h(uint8_t* buffer, uint16_t size) {
    return api_call_bx(API_FN_FUNCTION_21H, api_buffer_both(buffer, size));
}
int16_t api_function_22h(int16_t value) { return api_call_si(API_FN_FUNCTION_22H, value); }
int16_t api_function_23h() { return api_call_plain(API_FN_FUNCTION_23H); }

// 0Bh and 1Fh: buffer in ES:DI, two bytes in BL and BH, a value in SI.
static int16_t call_di_bytes(ApiCode code, uint8_t* buffer, uint16_t size, uint8_t bl,
                             uint8_t bh, int16_t si) {
    Regs r = api_regs(code);
    r.di = API_BUFFER_OFFSET;
    r.bx = reg_make(bh, bl);
    r.si = static_cast<uint16_t>(si);
    IntBuffer b = api_buffer_both(buffer, size);
    return ApiGate(r, &b);
}

int16_t api_function_0Bh(uint8_t* buffer, uint16_t size, uint8_t bl, uint8_t bh, int16_t si) {
    return call_di_bytes(API_FN_FUNCTION_0BH, buffer, size, bl, bh, si);
}
int16_t api_function_1Fh(uint8_t* buffer, uint16_t size, uint8_t bl, uint8_t bh, int16_t si) {
    return call_di_bytes(API_FN_FUNCTION_1FH, buffer, size, bl, bh, si);
}

int16_t api_function_20h(uint8_t* buffer, uint16_t size, uint8_t* bl, uint8_t* bh) {
    Regs r = api_regs(API_FN_FUNCTION_20H);
    r.di = API_BUFFER_OFFSET;
    r.bx = reg_make(bh ? *bh : uint8_t{0}, bl ? *bl : uint8_t{0});
    IntBuffer b = api_buffer_both(buffer, size);
    int16_t result = ApiGate(r, &b);
    // Written back whatever the result, as the emulator left them.
    if (bl) *bl = reg_lo(r.bx);
    if (bh) *bh = reg_hi(r.bx);
    return result;
}
