// intcall: the software-interrupt gate of the emulator API.
//
// The API client raises "interrupt 21h" with a full register block. On this platform the
// interrupt is a request over a Unix-domain socket to the resident emulator (see
// docs/protocol.md); when nobody listens the registers come back exactly as they went in,
// as with an interrupt that nobody hooks. The routine is replaceable so that unit tests can
// put a scripted, in-process emulator behind it.
#pragma once
#include <cstddef>
#include <cstdint>

struct Regs {
    uint16_t ax, bx, cx, dx, si, di, bp, es, flags;
};

inline uint8_t reg_hi(uint16_t r) { return static_cast<uint8_t>(r >> 8); }
inline uint8_t reg_lo(uint16_t r) { return static_cast<uint8_t>(r & 0xFF); }
inline uint16_t reg_make(uint8_t hi, uint8_t lo) { return static_cast<uint16_t>((hi << 8) | lo); }

// The memory an operation passes in ES:BX or ES:DI. `in_len` bytes of `data` travel to the
// emulator; at most `capacity` bytes come back into `data` (`out_len` tells how many).
// `pass_terminal` hands the caller's terminal to the emulator for the duration of the call
// (api_foreground and api_foreground_for_queue).
struct IntBuffer {
    uint8_t* data;
    uint16_t in_len;
    uint16_t capacity;
    uint16_t out_len;
    bool pass_terminal;
};

using IntRoutine = void (*)(Regs& regs, IntBuffer* buffer);

// Raise the interrupt through the current routine. `buffer` may be null.
void int21(Regs& regs, IntBuffer* buffer);

// Raise it for `count` requests that do not depend on each other's answers: over the
// socket they go out together, up to INT21_BATCH_MAX frames in one write, and their answers
// are read in order, so that a burst costs one exchange with the emulator instead of one a
// request. Each entry comes back as int21 leaves it; `buffers` (may be null) holds each
// request's buffer (may be null). Returns how many were answered: those after the first that was not keep
// their registers, and the connection is dropped as after any unanswered call.
constexpr size_t INT21_BATCH_MAX = 16;
size_t int21_batch(Regs* regs, IntBuffer* const* buffers, size_t count);

// Replace the routine (tests); null puts the socket routine back.
void int21_set_routine(IntRoutine routine);

// The socket routine itself.
void int21_socket(Regs& regs, IntBuffer* buffer);

// Called around a call that hands the terminal over, so that a full-screen program can give
// the terminal up (suspend) and take it back and redraw (resume).
using TerminalHook = void (*)();
void int21_set_terminal_hooks(TerminalHook suspend, TerminalHook resume);

// Called every INT21_WAIT_SLICE_MS while an answer is slow to come (the socket's receive
// timeout), so that a full-screen program can show what it holds back meanwhile.
constexpr int INT21_WAIT_SLICE_MS = 20;
using WaitHook = void (*)();
void int21_set_wait_hook(WaitHook hook);

// A program whose whole run is a few requests (QSUBMIT) asks for its answers to be looked
// for awake this many microseconds before the receive sleeps: the emulator answers most
// requests within it, and an answer that finds its client awake saves the two wake-ups of
// a sleeping one (tens of microseconds each where processors idle deeply, as in virtual
// machines). The look gives its processor up between tries, and a client held to one
// processor does not look at all. Long-running clients (the debugger, many of which run
// at once under --test) sleep at once: with every processor busy the look is lost work.
constexpr int INT21_ANSWER_SPIN_US = 30;
void int21_look_for_answers_awake();

// Close the connection to the emulator (the emulator then gives back command mode).
void int21_disconnect();
// A new session: the connection closed, the hooks and routine of a fresh process, the drive
// table read again on first use (platform_state.h).
void platform_reset_state();
// From a wait hook: give up the call under way; its answer is never read, the connection
// is closed, and the emulator ends what it was doing for us (its screen among them).
void int21_hang_up();

// True when the last call could not reach the emulator because it was busy (it serves as
// many connections as it takes, and refused this one); the client then says
// "emulator busy: too many connections" instead of "not present".
bool int21_emulator_busy();
constexpr const char* INT21_BUSY_TEXT = "emulator busy: too many connections";
