// tvl_host_accept: ACCEPT Vn ['prompt'] -- a line typed by the user on the emulator's
// screen, into Vn.
#include "talvane/host_screen_accept.h"
#include "talvane/tvl_host.h"
#include "talvane/tvl_host_parse.h"

int16_t tvl_accept(TvlContext& ctx) {
    const char* rest = ctx.args;
    int into = -1;
    if (int16_t rc = tvlh_take_variable(&rest, &into)) return rc;
    std::string prompt;
    if (!tvlh_at_end(rest) && (!tvl_take_text(&rest, &prompt) || !tvlh_at_end(rest)))
        return TVL_BAD_SYNTAX;
    std::string line;
    int16_t rc = screen_accept_line(tvl_expand_dollars(prompt).c_str(), &line,
                                    SCREEN_ACCEPT_WAIT_MS);
    if (rc == TVL_OK) tvl_set_variable(into, line);
    return rc;
}
