// DISPLAY text: writes a line to the emulator's own screen; and the buffer behind it.
#include <mutex>

#include "talvane/tvl_display.h"
#include "talvane/tvl_cmds.h"

static std::mutex g_display_mutex;
static std::string g_display;       // the most recent bytes
static size_t g_display_start = 0;  // running offset of g_display[0]
constexpr size_t DISPLAY_KEEP = 16384;

void display_write(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_display_mutex);
    g_display += text;
    g_display += "\r\n";
    if (g_display.size() > DISPLAY_KEEP) {
        size_t drop = g_display.size() - DISPLAY_KEEP;
        g_display.erase(0, drop);
        g_display_start += drop;
    }
}

std::string display_since(size_t* cursor) {
    std::lock_guard<std::mutex> lock(g_display_mutex);
    size_t end = g_display_start + g_display.size();
    size_t from = *cursor < g_display_start ? g_display_start : *cursor;
    if (from > end) from = end;
    *cursor = end;
    return g_display.substr(from - g_display_start);
}

void display_clear() {
    std::lock_guard<std::mutex> lock(g_display_mutex);
    g_display_start += g_display.size();
    g_display.clear();
}

int16_t tvl_display(TvlContext& ctx) {
    const char* p = ctx.args;
    std::string text;
    if (*p == '\'' || *p == '"') {
        if (!tvl_take_text(&p, &text) || *p) return TVL_BAD_SYNTAX;
    } else {
        text = p;  // DISPLAY with a bare text shows the rest of the line; with none, an empty line
    }
    display_write(tvl_expand_carets(tvl_expand_dollars(text)));
    return TVL_OK;
}
