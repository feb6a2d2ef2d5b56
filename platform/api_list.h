// api_list: the emulator API named once. Every function code with its name, whether the
// emulator carries it out, the registers its arguments travel in and its buffer; the AX
// values of a request and the signature values. The client's operations (api/), the
// emulator's function table (talvane/api_serve.cpp) and the tests' stand-in emulator are
// written from this list; no function code or register constant is written anywhere else.
#pragma once
#include <cstddef>
#include <cstdint>

// The registers a request's arguments travel in (beside CL = the function code).
enum ApiRegs : uint8_t {
    API_REGS_NONE,        // no arguments
    API_REGS_SI,          // a 16-bit value in SI
    API_REGS_BX,          // a buffer at ES:BX
    API_REGS_BX_SI,       // a buffer at ES:BX and a value in SI (07h: the count back in SI)
    API_REGS_BX_SI_DI,    // a buffer at ES:BX, values in SI and DI
    API_REGS_DI_BX,       // a buffer at ES:DI, two bytes in BL and BH (written back)
    API_REGS_DI_BX_SI,    // a buffer at ES:DI, two bytes in BL and BH, a value in SI
    API_REGS_TERMINAL,    // no registers; the client's terminal rides along
};

// Which way a request's buffer travels.
enum ApiBuffer : uint8_t {
    API_BUFFER_NONE,
    API_BUFFER_LINE,   // a NUL-terminated line to the emulator
    API_BUFFER_IN,     // bytes to the emulator (length in the registers)
    API_BUFFER_OUT,    // bytes from the emulator, at most the client's capacity
    API_BUFFER_BOTH,   // both ways, bounded by the size the client gives
};

// Whether the emulator carries a function out or answers API_NOT_CARRIED_OUT.
enum ApiRole : uint8_t { API_SERVED, API_RESERVED };

// X(code, ID, stem, role, registers, buffer): the function's journal and client name is
// api_<stem>; a served function's handler in the emulator is api_fn_<stem>.
#define API_FUNCTION_LIST(X)                                                         \
    X(0x00, GET_VERSION, get_version, API_SERVED, API_REGS_BX, API_BUFFER_OUT)       \
    X(0x01, INITIALIZE, initialize, API_SERVED, API_REGS_NONE, API_BUFFER_NONE)      \
    X(0x02, TERMINATE, terminate, API_SERVED, API_REGS_NONE, API_BUFFER_NONE)        \
    X(0x03, FUNCTION_03H, function_03h, API_RESERVED, API_REGS_BX_SI, API_BUFFER_BOTH) \
    X(0x04, FUNCTION_04H, function_04h, API_RESERVED, API_REGS_BX_SI, API_BUFFER_BOTH) \
    X(0x05, ENTER_COMMAND_MODE, enter_command_mode, API_SERVED, API_REGS_NONE, API_BUFFER_NONE) \
    X(0x06, EXECUTE, execute, API_SERVED, API_REGS_BX, API_BUFFER_LINE)              \
    X(0x07, GET_VARIABLE, get_variable, API_SERVED, API_REGS_BX_SI, API_BUFFER_OUT)  \
    X(0x08, SET_VARIABLE, set_variable, API_SERVED, API_REGS_BX_SI_DI, API_BUFFER_IN) \
    X(0x09, HOST_RESPONDED, host_responded, API_SERVED, API_REGS_NONE, API_BUFFER_NONE) \
    X(0x0A, LEAVE_COMMAND_MODE, leave_command_mode, API_SERVED, API_REGS_NONE, API_BUFFER_NONE) \
    X(0x0B, FUNCTION_0BH, function_0Bh, API_RESERVED, API_REGS_DI_BX_SI, API_BUFFER_BOTH) \
    X(0x0C, FUNCTION_0CH, function_0Ch, API_RESERVED, API_REGS_NONE, API_BUFFER_NONE) \
    X(0x0D, FUNCTION_0DH, function_0Dh, API_RESERVED, API_REGS_BX, API_BUFFER_BOTH)  \
    X(0x0E, FUNCTION_0EH, function_0Eh, API_RESERVED, API_REGS_NONE, API_BUFFER_NONE) \
    X(0x0F, QUEUE_FREE_SPACE, queue_free_space, API_SERVED, API_REGS_NONE, API_BUFFER_NONE) \
    X(0x10, QUEUE_COMMAND, queue_command, API_SERVED, API_REGS_BX, API_BUFFER_LINE)  \
    X(0x11, FUNCTION_11H, function_11h, API_RESERVED, API_REGS_NONE, API_BUFFER_NONE) \
    X(0x12, FUNCTION_12H, function_12h, API_RESERVED, API_REGS_NONE, API_BUFFER_NONE) \
    X(0x13, FUNCTION_13H, function_13h, API_RESERVED, API_REGS_NONE, API_BUFFER_NONE) \
    X(0x14, FOREGROUND_FOR_QUEUE, foreground_for_queue, API_SERVED, API_REGS_TERMINAL, API_BUFFER_NONE) \
    X(0x15, HARD_RESET, hard_reset, API_SERVED, API_REGS_NONE, API_BUFFER_NONE)      \
    X(0x16, FUNCTION_16H, function_16h, API_RESERVED, API_REGS_BX_SI, API_BUFFER_BOTH) \
    X(0x17, FUNCTION_17H, function_17h, API_RESERVED, API_REGS_BX_SI, API_BUFFER_BOTH) \
    X(0x18, FUNCTION_18H, function_18h, API_RESERVED, API_REGS_BX_SI_DI, API_BUFFER_BOTH) \
    X(0x19, FUNCTION_19H, function_19h, API_RESERVED, API_REGS_NONE, API_BUFFER_NONE) \
    X(0x1A, FUNCTION_1AH, function_1Ah, API_RESERVED, API_REGS_NONE, API_BUFFER_NONE) \
    X(0x1B, QUEUE_PENDING, queue_pending, API_SERVED, API_REGS_NONE, API_BUFFER_NONE) \
    X(0x1F, FUNCTION_1FH, function_1Fh, API_RESERVED, API_REGS_DI_BX_SI, API_BUFFER_BOTH) \
    X(0x20, FUNCTION_20H, function_20h, API_RESERVED, API_REGS_DI_BX, API_BUFFER_BOTH) \
    X(0x21, FUNCTION_21H, function_21h, API_RESERVED, API_REGS_BX, API_BUFFER_BOTH)  \
    X(0x22, FUNCTION_22H, function_22h, API_RESERVED, API_REGS_SI, API_BUFFER_NONE)  \
    X(0x23, FUNCTION_23H, function_23h, API_RESERVED, API_REGS_NONE, API_BUFFER_NONE) \
    X(0x24, EXCHANGE_FLAG, exchange_flag, API_SERVED, API_REGS_SI, API_BUFFER_NONE)  \
    X(0x25, FOREGROUND, foreground, API_SERVED, API_REGS_TERMINAL, API_BUFFER_NONE)

// The function codes: API_FN_GET_VERSION = 00h and so on.
enum ApiCode : uint8_t {
#define API_LIST_ENUM(code, id, stem, role, regs, buffer) API_FN_##id = code,
    API_FUNCTION_LIST(API_LIST_ENUM)
#undef API_LIST_ENUM
};

struct ApiFunctionInfo {
    ApiCode code;
    const char* name;   // api_<stem>
    ApiRole role;
    ApiRegs regs;
    ApiBuffer buffer;
};

inline constexpr ApiFunctionInfo API_FUNCTIONS[] = {
#define API_LIST_ROW(code, id, stem, role, regs, buffer) {API_FN_##id, "api_" #stem, role, regs, buffer},
    API_FUNCTION_LIST(API_LIST_ROW)
#undef API_LIST_ROW
};

// The row of `code`, nullptr for a code the API does not have.
constexpr const ApiFunctionInfo* api_function_info(uint8_t code) {
    for (const ApiFunctionInfo& f : API_FUNCTIONS)
        if (f.code == code) return &f;
    return nullptr;
}

// A request: AH = the primary or the alternate DOS function, AL = a call or a presence
// probe. An emulator that serves the request overwrites AX with its answer, so an answer
// whose high byte is still one of the two AH values means "not served".
constexpr uint8_t API_AH_PRIMARY = 0x2A;
constexpr uint8_t API_AH_ALTERNATE = 0xDE;
constexpr uint8_t API_AL_CALL = 0x52;
constexpr uint8_t API_AL_PROBE = 0x57;
constexpr uint16_t api_ax(uint8_t ah, uint8_t al) { return static_cast<uint16_t>(ah << 8 | al); }
constexpr bool api_is_request_ah(uint8_t ah) { return ah == API_AH_PRIMARY || ah == API_AH_ALTERNATE; }

// The two 16-bit constants that client and emulator share: the client's signature in BP and
// the emulator's answer in AX to a presence probe. Neither has a request's AH as its high byte.
constexpr uint16_t API_SIGNATURE = 0x5456;
constexpr uint16_t API_PRESENCE_REPLY = 0x4C54;
static_assert(!api_is_request_ah(API_PRESENCE_REPLY >> 8));

// The answer of a reserved function (and of every call to an emulator started without /W).
constexpr uint16_t API_NOT_CARRIED_OUT = 160;
// The version block that 00h fills.
constexpr int API_VERSION_BLOCK = 34;
