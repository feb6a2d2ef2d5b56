// api: the emulator API client, shared by TVLDEBUG, REMRUN and QSUBMIT.
//
// Every request goes through ApiGate, which raises interrupt 21h (platform/intcall.h) with a
// register block the resident emulator recognises. One operation per function code loads
// the registers, calls the gate and returns the emulator's signed 16-bit answer: 0 for
// success, -1 when the request did not reach the emulator or was not served.
//
// Buffers: the register protocol carries no sizes, so on this platform an operation that
// passes a buffer also says how large it is; the gate never writes beyond it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/api_list.h"
#include "platform/intcall.h"

constexpr uint8_t API_MODE_PRIMARY = 0x42;
constexpr uint8_t API_MODE_ALTERNATE = 0xBD;

// The client's state, one record: a fresh value is a new session (probe first, nothing
// counted yet).
struct ApiState {
    uint8_t probe_pending = 0xFF;   // FFh: the next request probes first
    uint8_t mode = 0xFF;            // the function the probe found (API_MODE_*)
    uint32_t unanswered = 0;        // requests that reached no emulator
    // Time spent in the emulator's answers, measured once somebody has asked for it (a short
    // client then never reads the clock).
    uint64_t gate_ns = 0;
    bool gate_timed = false;
};
extern ApiState api_state;
// A fresh record (tests, one session after another).
void api_reset_state();

// The presence probe: leaves the caller's registers as they were; true on success.
bool ApiProbe();
// How many requests so far reached no emulator (nobody served them): a caller compares two
// readings to learn whether the emulator went away meanwhile.
uint32_t api_unanswered_count();
// Nanoseconds spent so far waiting in the gate for the emulator's answers (line profiles),
// counted from the first time this is asked (a client that never asks never reads the clock).
uint64_t api_gate_ns();
// The gate: `regs` holds CL = function code and the argument registers; returns the result.
int16_t ApiGate(Regs& regs, IntBuffer* buffer);
// The gate for `count` requests that do not depend on each other's answers: they reach the
// emulator in bursts (int21_batch), each with the registers and result ApiGate gives it.
// `buffers` (may be null) holds each request's buffer (may be null).
void ApiGateBatch(Regs* regs, IntBuffer* const* buffers, int16_t* results, size_t count);

int16_t api_present();
int16_t api_get_version(uint8_t* buffer /* API_VERSION_BLOCK bytes */);           // 00h
int16_t api_initialize();                                                         // 01h
int16_t api_terminate();                                                          // 02h
int16_t api_function_03h(uint8_t* buffer, uint16_t size, int16_t value);          // 03h
int16_t api_function_04h(uint8_t* buffer, uint16_t size, int16_t value);          // 04h
int16_t api_enter_command_mode();                                                 // 05h
int16_t api_execute(const char* line);                                            // 06h
// api_execute, then api_leave_command_mode whatever the line's result, the two requests in
// one burst; returns the line's result, the leaving's through `leave_result` (may be null).
int16_t api_execute_and_leave(const char* line, int16_t* leave_result);
// Copies Vn into `buffer` (no terminator), at most `capacity` bytes; the count the emulator
// returns is stored through `length` whatever the result, and the bytes that came into
// `buffer` through `received` (when not null).
int16_t api_get_variable(char* buffer, int16_t number, int16_t* length, uint16_t capacity,
                         uint16_t* received = nullptr);                           // 07h
// One variable of api_get_variables: its number in, the rest out as api_get_variable gives them.
struct ApiVariableRead {
    int16_t number;
    char* buffer;
    uint16_t capacity;
    int16_t result, length;
    uint16_t received;
};
// api_get_variable for each of `count` variables, the requests going out in bursts.
void api_get_variables(ApiVariableRead* reads, size_t count);
int16_t api_set_variable(const char* text, int16_t number, int16_t length);      // 08h
int16_t api_host_responded();                                                     // 09h
int16_t api_leave_command_mode();                                                 // 0Ah
int16_t api_function_0Bh(uint8_t* buffer, uint16_t size, uint8_t bl, uint8_t bh, int16_t si); // 0Bh
int16_t api_function_0Ch();                                                       // 0Ch
int16_t api_function_0Dh(uint8_t* buffer, uint16_t size);                         // 0Dh
int16_t api_function_0Eh();                                                       // 0Eh
int16_t api_queue_free_space();                                                   // 0Fh
int16_t api_queue_command(const char* line);                                      // 10h
int16_t api_function_11h();                                                       // 11h
int16_t api_function_12h();                                                       // 12h
int16_t api_function_13h();                                                       // 13h
int16_t api_foreground_for_queue();                                               // 14h
int16_t api_hard_reset();                                                         // 15h
int16_t api_function_16h(uint8_t* buffer, uint16_t size, int16_t value);          // 16h
int16_t api_function_17h(uint8_t* buffer, uint16_t size, int16_t value);          // 17h
int16_t api_function_18h(uint8_t* buffer, uint16_t size, int16_t si, int16_t di); // 18h
int16_t api_function_19h();                                                       // 19h
int16_t api_function_1Ah();                                                       // 1Ah
int16_t api_queue_pending();                                                      // 1Bh
int16_t api_function_1Fh(uint8_t* buffer, uint16_t size, uint8_t bl, uint8_t bh, int16_t si); // 1Fh
int16_t api_function_20h(uint8_t* buffer, uint16_t size, uint8_t* bl, uint8_t* bh); // 20h
int16_t api_function_21h(uint8_t* buffer, uint16_t size);                         // 21h
int16_t api_function_22h(int16_t value);                                          // 22h
int16_t api_function_23h();                                                       // 23h
int16_t api_exchange_flag(int16_t value);                                         // 24h
int16_t api_foreground();                                                         // 25h
