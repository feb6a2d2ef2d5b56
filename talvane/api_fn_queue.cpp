// API functions of the background queue and the screen hand-over.
#include "talvane/api_fn.h"
#include "talvane/journal.h"
#include "talvane/queue.h"
#include "talvane/host_screen.h"
#include "talvane/state.h"
#include "talvane/tvl.h"

uint16_t api_fn_queue_free_space(ApiCall&) { return static_cast<uint16_t>(queue_free_bytes()); }

uint16_t api_fn_queue_command(ApiCall& call) {
    std::string line;
    if (!api_request_line(call, &line)) return static_cast<uint16_t>(TVL_BAD_SYNTAX);
    // The line is journalled as accepted before the worker can take it.
    return static_cast<uint16_t>(
        queue_add(line, [&call](int16_t code) { api_journal(call, api_result(static_cast<uint16_t>(code))); }));
}

uint16_t api_fn_queue_pending(ApiCall&) { return queue_pending() ? 1 : 0; }

// Shows the emulator's screen on the client's terminal; the 256 of command mode holds
// while it is up.
static void show_screen(const ApiCall& call, bool for_queue) {
    {
        std::lock_guard<std::mutex> lock(g_state_mutex);
        ++g_state.foreground_screens;
    }
    screen_foreground(call.terminal_fd, for_queue, call.connection_fd);
    std::lock_guard<std::mutex> lock(g_state_mutex);
    --g_state.foreground_screens;
}

uint16_t api_fn_foreground_for_queue(ApiCall& call) {
    if (call.terminal_fd >= 0) {
        show_screen(call, true);
        return 0;
    }
    // No terminal to show the screen on: wait for the queue all the same.
    call.journal_args = " (no terminal)";
    queue_wait_background(queue_background_mark(), -1);
    return 0;
}

uint16_t api_fn_foreground(ApiCall& call) {
    if (call.terminal_fd < 0) {
        call.journal_args = " (no terminal)";
        return static_cast<uint16_t>(TVL_EXEC_FAILED);
    }
    show_screen(call, false);
    return 0;
}
