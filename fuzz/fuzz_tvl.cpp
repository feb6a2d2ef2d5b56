// Fuzz target: the TVL line parser and expression evaluator. Runs LET and SET lines (no
// command that waits or talks to the host) and the text helpers on arbitrary input.
#include <cstring>
#include <string>

#include "talvane/options.h"
#include "talvane/state.h"
#include "talvane/tvl.h"
#include "talvane/tvl_expr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        TalvaneOptions o;
        o.opt_variables = 10;
        state_init(o);
        ready = true;
    }
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));
    std::string value;
    tvl_evaluate(text.c_str(), &value);
    if (value.size() > TVL_VALUE_MAX) __builtin_trap();
    tvl_execute(("LET V1 = " + text).c_str(), 1, false);
    tvl_execute(("SET " + text).c_str(), 1, false);
    tvl_expand_carets(tvl_expand_dollars(text));
    int seconds;
    tvl_parse_duration(text, &seconds);
    const char* rest = text.c_str();
    std::string word;
    while (tvl_take_text(&rest, &word) && *rest) {
    }
    // Keep the settings that the next inputs rely on sane.
    tvl_set_setting("LITERAL-ESCAPE", "\\");
    return 0;
}
