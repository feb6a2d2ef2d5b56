// DISPLAY text: a line written to the emulator's own screen, among the host's output.
#include "language/tvl_language.h"
#include "talvane/host_model.h"
#include "talvane/tvl_cmds.h"

int16_t tvl_display(TvlContext& ctx) {
    std::string text;
    if (!tvl_display_text(ctx.args, tvl_own_values(), &text)) return TVL_BAD_SYNTAX;
    // The screen's model takes it at once, so it stands where the host's output then stood
    // whether or not a screen is up (F6 and a client's foreground show the model).
    text += "\r\n";
    host_model_feed(text.data(), text.size());
    return TVL_OK;
}
