// API functions of the client's session: version, initialize, terminate, command mode.
#include <cstring>

#include "talvane/api_fn.h"
#include "talvane/host.h"
#include "talvane/host_screen.h"
#include "talvane/state.h"
#include "talvane/tvl.h"

uint16_t api_fn_get_version(ApiCall& call) {
    if (!g_api_config.serve) return API_NOT_CARRIED_OUT;  // no API service without /W
    uint8_t block[34] = {};
    block[0] = 'T';
    memcpy(block + 1, g_api_config.product, 2);
    block[3] = ' ';
    memcpy(block + 4, g_api_config.version, 3);
    const char name[] = "Talvane";
    memcpy(block + 7, name, sizeof name - 1);
    size_t n = call.request.capacity < sizeof block ? call.request.capacity : sizeof block;
    memcpy(call.answer.data, block, n);
    call.answer.length = static_cast<uint16_t>(n);
    return 0;
}

uint16_t api_fn_initialize(ApiCall&) { return 0; }

uint16_t api_fn_terminate(ApiCall& call) {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    if (g_state.command_owner == call.client) g_state.command_owner = 0;
    return 0;
}

// The connection that held command mode last: when another one takes it, host data left
// unread by earlier clients (a previous REMRUN's trailing lines, say) is forgotten, so
// that a new client reads only the answers to what it sends.
static int last_command_owner = 0;

uint16_t api_fn_enter_command_mode(ApiCall& call) {
    if (screen_command_line_open()) return static_cast<uint16_t>(TVL_BUSY);
    bool new_client = false;
    {
        std::lock_guard<std::mutex> lock(g_state_mutex);
        if (g_state.foreground_screens > 0) return static_cast<uint16_t>(TVL_BUSY);
        if (g_state.command_owner != 0 && g_state.command_owner != call.client)
            return static_cast<uint16_t>(TVL_BUSY);
        g_state.command_owner = call.client;
        new_client = last_command_owner != call.client;
        last_command_owner = call.client;
    }
    if (new_client) host_discard_unread();
    return 0;
}

uint16_t api_fn_leave_command_mode(ApiCall& call) {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    if (g_state.command_owner == call.client) g_state.command_owner = 0;
    return 0;
}
