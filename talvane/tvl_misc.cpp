// BACKGROUND, CONTINUE and ON: the commands that only mark or store something.
#include "talvane/state.h"
#include "talvane/tvl_cmds.h"

// The queue worker counts a queued BACKGROUND when it reaches it (talvane/queue.cpp); run
// directly it has nothing to do.
int16_t tvl_background(TvlContext&) { return TVL_OK; }

// CONTINUE tells a script runner to pass over the next line's error; the emulator has
// nothing to keep for it.
int16_t tvl_continue(TvlContext&) { return TVL_OK; }

// ON event command: stored with its event and run, in the order stored, when talvane ends.
int16_t tvl_on(TvlContext& ctx) {
    const char* p = ctx.args;
    std::string event;
    if (!tvl_take_word(&p, &event) || !*p) return TVL_BAD_SYNTAX;
    std::lock_guard<std::mutex> lock(g_state_mutex);
    if (g_state.on_commands.size() >= 32) return TVL_EXEC_FAILED;
    g_state.on_commands.push_back(p);
    return TVL_OK;
}
