// SET setting value: changes one of the emulator's settings.
#include <cctype>

#include "talvane/tvl_cmds.h"

int16_t tvl_set(TvlContext& ctx) {
    const char* p = ctx.args;
    std::string name;
    if (!tvl_take_word(&p, &name)) return TVL_BAD_SYNTAX;
    if (!*p) return TVL_BAD_SYNTAX;
    std::string value;
    if (*p == '\'' || *p == '"') {
        if (!tvl_take_text(&p, &value) || *p) return TVL_BAD_SYNTAX;
    } else {
        value = p;  // a bare value is the rest of the line (a hot key may hold blanks)
    }
    if (!tvl_set_setting(name.c_str(), value, ctx.client)) return TVL_EXEC_FAILED;
    return TVL_OK;
}
