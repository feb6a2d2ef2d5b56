// CD / CHDIR and the drive commands A: .. Z:, through the DOS path mapping.
#include <cctype>

#include "platform/dos.h"
#include "talvane/tvl_cmds.h"

int16_t tvl_chdir(TvlContext& ctx) {
    const char* p = ctx.args;
    std::string path;
    if (!*p) return TVL_BAD_SYNTAX;
    if (*p == '\'' || *p == '"') {
        if (!tvl_take_text(&p, &path) || *p) return TVL_BAD_SYNTAX;
    } else {
        // Unquoted, the whole rest of the line is the path, inner blanks included.
        path = p;
    }
    path = tvl_expand_dollars(path);
    // Expansion can empty a path that was given: $3 while V3 holds nothing.
    if (path.empty()) return TVL_BAD_SYNTAX;
    return dos_chdir(path.c_str()) == 0 ? TVL_OK : TVL_EXEC_FAILED;
}

int16_t tvl_drive(TvlContext& ctx) {
    if (*ctx.args) return TVL_BAD_SYNTAX;
    // Drives count from 0, so the keyword C: gives 'C' - 'A' = 2.
    int drive = toupper(static_cast<unsigned char>(ctx.keyword[0])) - 'A';
    return dos_set_drive(drive) ? TVL_OK : TVL_EXEC_FAILED;
}
