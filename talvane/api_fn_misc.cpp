// API functions: hard reset, the flag word, and the codes this emulator has no role for.
#include <cstdio>

#include "talvane/api_fn.h"
#include "talvane/host.h"
#include "talvane/state.h"
#include "talvane/tvl.h"

uint16_t api_fn_hard_reset(ApiCall& call) {
    // The host session starts again and the screen is cleared; settings and variables stay.
    host_close();
    std::string error;
    if (!host_open(g_api_config.host_spec.c_str(), &error)) {
        fprintf(stderr, "talvane: hard reset: host link not reopened: %s\n", error.c_str());
        call.journal_args = " (host not reopened)";
        return static_cast<uint16_t>(TVL_EXEC_FAILED);
    }
    return 0;
}

uint16_t api_fn_exchange_flag(ApiCall& call) {
    uint16_t value = call.request.regs.si;
    call.journal_args = " " + std::to_string(value);
    // A word with a request's AH as its high byte could never be answered later; refuse it.
    if (api_is_request_ah(reg_hi(value))) return 0xFFFF;
    std::lock_guard<std::mutex> lock(g_state_mutex);
    uint16_t previous = g_state.flag_word;
    g_state.flag_word = value;
    return previous;
}

uint16_t api_fn_not_carried_out(ApiCall&) { return API_NOT_CARRIED_OUT; }
