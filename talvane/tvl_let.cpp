// LET Vn = expression: stores the value of an expression in a variable.
#include <cctype>

#include "talvane/tvl_cmds.h"
#include "talvane/tvl_expr.h"

// Checks the target's form, then evaluates the rest of the line completely before storing. LET V1
// = V1 + 1 therefore reads the old value, and a failed expression leaves the variable as it was,
// with the evaluator's code returned.
int16_t tvl_let(TvlContext& ctx) {
    const char* p = ctx.args;
    if (*p != 'V' && *p != 'v') return TVL_BAD_SYNTAX;
    ++p;
    if (!isdigit(static_cast<unsigned char>(*p))) return TVL_BAD_SYNTAX;
    long number = 0;
    while (isdigit(static_cast<unsigned char>(*p))) {
        number = number * 10 + (*p++ - '0');
        if (number > 100000) number = 100000;
    }
    p = tvl_skip_blanks(p);
    if (*p != '=') return TVL_BAD_SYNTAX;
    p = tvl_skip_blanks(p + 1);
    if (!*p) return TVL_BAD_SYNTAX;
    std::string value;
    int16_t code = tvl_evaluate(p, &value);
    if (code != TVL_OK) return code;
    if (!tvl_set_variable(static_cast<int>(number), value)) return TVL_EXEC_FAILED;
    return TVL_OK;
}
