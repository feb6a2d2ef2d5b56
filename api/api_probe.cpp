// api_probe: asking whether the emulator is there, on the primary DOS function and then on
// the alternate one. The probe works on a copy, so its caller's registers stay as they were.
#include "api/api.h"
#include "api/api_internal.h"
#include "platform/wire.h"

bool api_probe_from(const Regs& caller) {
    api_state.mode = API_MODE_PRIMARY;
    Regs r = caller;
    r.dx = 0;
    r.bp = API_SIGNATURE;
    r.ax = api_ax(API_AH_PRIMARY, API_AL_PROBE);
    int21(r, nullptr);
    if (r.ax == API_PRESENCE_REPLY) return true;
    // The second try: DX and BP as before, whatever the first left in them.
    r.ax = api_ax(API_AH_ALTERNATE, API_AL_PROBE);
    r.dx = 0;
    r.bp = API_SIGNATURE;
    int21(r, nullptr);
    api_state.mode = API_MODE_ALTERNATE;
    return r.ax == API_PRESENCE_REPLY;
}

bool ApiProbe() {
    Regs r{};
    r.es = API_DATA_SEGMENT;
    return api_probe_from(r);
}

int16_t api_present() { return ApiProbe() ? 0 : -1; }
