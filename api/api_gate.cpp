// api_gate: the one routine through which every request reaches the emulator.
#include <chrono>

#include "api/api.h"
#include "api/api_internal.h"
#include "platform/wire.h"

ApiState api_state;

uint32_t api_unanswered_count() { return api_state.unanswered; }
uint64_t api_gate_ns() {
    api_state.gate_timed = true;
    return api_state.gate_ns;
}

void api_reset_state() { api_state = ApiState{}; }

// The registers every request carries through the gate: DX and CH clear, the signature in
// BP (the caller's BP is given back afterwards), AX the call on the function the probe found.
static void load_gate_registers(Regs& regs, IntBuffer* buffer) {
    if (buffer) buffer->out_len = 0;
    regs.dx = 0;
    regs.cx = reg_make(0, reg_lo(regs.cx));
    regs.bp = API_SIGNATURE;
    regs.ax = api_ax(api_state.mode == API_MODE_PRIMARY ? API_AH_PRIMARY : API_AH_ALTERNATE, API_AL_CALL);
}

// The result of a request that went through the gate (-1: nobody served it).
static int16_t gate_result(const Regs& regs) {
    uint8_t ah = reg_hi(regs.ax);
    if (!api_is_request_ah(ah)) return static_cast<int16_t>(regs.ax);
    ++api_state.unanswered;
    return -1;
}

// Raises `regs` (`count` of them, in one burst, when `buffers` is given) and adds the wait
// to api_state.gate_ns when it is measured.
static void raise_timed(Regs* regs, IntBuffer* const* buffers, IntBuffer* buffer, size_t count, bool burst) {
    std::chrono::steady_clock::time_point start;
    if (api_state.gate_timed) start = std::chrono::steady_clock::now();
    if (burst) int21_batch(regs, buffers, count);
    else int21(*regs, buffer);
    if (api_state.gate_timed)
        api_state.gate_ns += static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
}

// The gate's first call runs its own probe first, and raises the call only once the probe
// has been answered: an emulator that answers neither probe function receives nothing more.
int16_t ApiGate(Regs& regs, IntBuffer* buffer) {
    uint16_t saved_bp = regs.bp;
    int16_t result = -1;
    load_gate_registers(regs, buffer);
    bool reached = true;
    if (api_state.probe_pending == 0xFF) {
        api_state.probe_pending = 0x00;
        reached = api_probe_from(regs);
    }
    if (reached) {
        load_gate_registers(regs, buffer);   // AX on the function the probe found
        raise_timed(&regs, nullptr, buffer, 1, false);
        result = gate_result(regs);
    } else {
        ++api_state.unanswered;
    }
    regs.bp = saved_bp;
    return result;
}

void ApiGateBatch(Regs* regs, IntBuffer* const* buffers, int16_t* results, size_t count) {
    // The first request probes (and so learns the function to call) as a lone call would.
    size_t first = 0;
    if (count > 0 && api_state.probe_pending == 0xFF) {
        results[0] = ApiGate(regs[0], buffers ? buffers[0] : nullptr);
        first = 1;
    }
    Regs* rest = regs + first;
    IntBuffer* const* rest_buffers = buffers ? buffers + first : nullptr;
    size_t n = count - first;
    uint16_t saved_bp[INT21_BATCH_MAX];
    for (size_t done = 0; done < n;) {
        size_t burst = n - done < INT21_BATCH_MAX ? n - done : INT21_BATCH_MAX;
        for (size_t i = 0; i < burst; ++i) {
            saved_bp[i] = rest[done + i].bp;
            load_gate_registers(rest[done + i], rest_buffers ? rest_buffers[done + i] : nullptr);
        }
        raise_timed(rest + done, rest_buffers ? rest_buffers + done : nullptr, nullptr, burst, true);
        for (size_t i = 0; i < burst; ++i) {
            results[first + done + i] = gate_result(rest[done + i]);
            rest[done + i].bp = saved_bp[i];
        }
        done += burst;
    }
}
