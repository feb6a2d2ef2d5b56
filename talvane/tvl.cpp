// tvl: running one line of the command language.
#include "talvane/tvl.h"

#include <strings.h>

#include <cctype>
#include <cstring>

const TvlCommand* tvl_find_command(const char* keyword) {
    for (const TvlCommand* c = tvl_command_table(); c->name; ++c)
        if (strcasecmp(c->name, keyword) == 0) return c;
    return nullptr;
}

int16_t tvl_execute(const char* line, int client, bool queued) {
    int16_t code;
    size_t len = strnlen(line, TVL_LINE_MAX + 1);
    // A copy without the trailing blanks and line ends, which callers often leave on.
    char copy[TVL_LINE_MAX + 1];
    size_t n = len > TVL_LINE_MAX ? 0 : len;
    memcpy(copy, line, n);
    while (n > 0 && (copy[n - 1] == ' ' || copy[n - 1] == '\t' || copy[n - 1] == '\r' || copy[n - 1] == '\n')) --n;
    copy[n] = '\0';
    const char* p = copy;
    p = tvl_skip_blanks(p);
    TvlContext ctx{client, queued, copy, "", ""};
    if (len > TVL_LINE_MAX) {
        code = TVL_BAD_SYNTAX;  // refused whole, never cut
    } else if (!*p || *p == ';') {
        code = TVL_OK;  // blank lines and comments do nothing
    } else {
        size_t k = 0;
        while (p[k] && p[k] != ' ' && p[k] != '\t') ++k;
        const TvlCommand* cmd = nullptr;
        if (k < sizeof ctx.keyword) {
            for (size_t i = 0; i < k; ++i)
                ctx.keyword[i] = static_cast<char>(toupper(static_cast<unsigned char>(p[i])));
            ctx.keyword[k] = '\0';
            cmd = tvl_find_command(ctx.keyword);
        }
        if (!cmd) {
            code = TVL_BAD_COMMAND;
        } else {
            ctx.args = tvl_skip_blanks(p + k);
            code = cmd->handler(ctx);
        }
    }
    tvl_set_error_code(code);
    return code;
}
