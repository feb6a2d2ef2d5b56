// WAIT: a pause (h:m:s), a wait until a time of day, or a wait for host text with a time-out.
#include <strings.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "talvane/cancel.h"
#include "talvane/tvl_cmds.h"
#include "talvane/tvl_host.h"

// Parses hh:mm:ss (a time of day, hours 0-23) into seconds after midnight.
static bool parse_time_of_day(const std::string& word, int* seconds) {
    int h, m, s;
    char extra;
    if (word.size() < 5 || sscanf(word.c_str(), "%2d:%2d:%2d%c", &h, &m, &s, &extra) != 3) return false;
    for (char c : word)
        if (c != ':' && (c < '0' || c > '9')) return false;
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) return false;
    *seconds = h * 3600 + m * 60 + s;
    return true;
}

// A pause that ends early when the client that asked for it has gone (5, aborted).
static int16_t pause_seconds(int seconds) {
    if (seconds > 0 && !cancel_sleep_for(std::chrono::seconds(seconds))) return TVL_ABORTED;
    return TVL_OK;
}

int16_t tvl_wait(TvlContext& ctx) {
    const char* p = ctx.args;
    std::string word;
    if (!tvl_take_word(&p, &word)) return TVL_BAD_SYNTAX;
    if (strcasecmp(word.c_str(), "UNTIL") == 0) {
        std::string when;
        int target;
        if (!tvl_take_word(&p, &when) || *p || !parse_time_of_day(when, &target)) return TVL_BAD_SYNTAX;
        time_t now = time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        int current = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
        int delay = target - current;
        if (delay < 0) delay += 24 * 3600;  // already past today: that time tomorrow
        return pause_seconds(delay);
    }
    int seconds;
    if (!tvl_parse_duration(word, &seconds)) return TVL_BAD_SYNTAX;
    if (!*p) return pause_seconds(seconds);
    std::string keyword, text;
    if (!tvl_take_word(&p, &keyword) || strcasecmp(keyword.c_str(), "FOR") != 0) return TVL_BAD_SYNTAX;
    if (!*p || !tvl_take_text(&p, &text) || *p) return TVL_BAD_SYNTAX;
    return tvl_wait_for(ctx, tvl_expand_carets(tvl_expand_dollars(text)), seconds);
}
