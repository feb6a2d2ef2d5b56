// api_internal: what the operations of the API client share: the register block of a
// request and the buffer descriptors handed to the gate.
#pragma once
#include <cstdint>

#include "platform/api_list.h"
#include "platform/intcall.h"

// Stand-ins for the real-mode addresses a DOS build would load: the program's data segment
// in ES and a buffer's offset in BX or DI. The emulator receives the buffer's bytes in the
// request itself and never reads these values.
constexpr uint16_t API_DATA_SEGMENT = 0x2000;
constexpr uint16_t API_BUFFER_OFFSET = 0x0100;

// The register block of an operation: ES = data segment, CL = function code, all else 0.
Regs api_regs(ApiCode code);

// A buffer of `size` bytes that travels both ways (the operations whose use is unknown).
IntBuffer api_buffer_both(uint8_t* data, uint16_t size);
// A buffer that only receives, at most `capacity` bytes.
IntBuffer api_buffer_out(uint8_t* data, uint16_t capacity);
// `length` bytes that only travel to the emulator.
IntBuffer api_buffer_in(const void* data, uint16_t length);
// A NUL-terminated line, its terminator included.
IntBuffer api_buffer_line(const char* line);

// An operation without arguments.
int16_t api_call_plain(ApiCode code);
// An operation with one 16-bit value in SI.
int16_t api_call_si(ApiCode code, int16_t si);
// An operation with a buffer in ES:BX and, optionally, a value in SI.
int16_t api_call_bx(ApiCode code, IntBuffer buffer, int16_t si = 0);

// The presence probe from a copy of `caller`'s registers (api_probe.cpp); sets api_mode.
bool api_probe_from(const Regs& caller);
