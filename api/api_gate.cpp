// api_gate: the one routine through which every request reaches the emulator.
#include <chrono>

#include "api/api.h"
#include "api/api_internal.h"
#include "platform/wire.h"

uint8_t probe_pending = 0xFF;
uint8_t api_mode = 0xFF;
static uint32_t unanswered = 0;   // requests that reached no emulator

static uint64_t gate_ns = 0;       // time spent in the emulator's answers

uint32_t api_unanswered_count() { return unanswered; }
uint64_t api_gate_ns() { return gate_ns; }

void api_reset_state() {
    probe_pending = 0xFF;
    api_mode = 0xFF;
}

int16_t ApiGate(Regs& regs, IntBuffer* buffer) {
    if (buffer) buffer->out_len = 0;
    regs.dx = 0;
    regs.cx = reg_make(0, reg_lo(regs.cx));
    uint16_t saved_bp = regs.bp;
    regs.bp = API_SIGNATURE;
    regs.ax = api_ax(API_AH_PRIMARY, API_AL_CALL);

    int16_t result = -1;
    bool reached = true;
    if (probe_pending == 0xFF) {
        probe_pending = 0x00;
        reached = api_probe_from(regs);
    }
    if (reached) {
        if (api_mode != API_MODE_PRIMARY) regs.ax = api_ax(API_AH_ALTERNATE, API_AL_CALL);
        auto start = std::chrono::steady_clock::now();
        int21(regs, buffer);
        gate_ns += static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
        uint8_t ah = reg_hi(regs.ax);
        result = api_is_request_ah(ah) ? -1 : static_cast<int16_t>(regs.ax);
        if (api_is_request_ah(ah)) ++unanswered;
    } else {
        ++unanswered;
    }
    regs.bp = saved_bp;
    return result;
}
