// tvl_cmds: the handlers of the interpreter's own commands (the host commands are in
// talvane/tvl_host.h). Each is one entry of the command table in tvl_table.cpp.
#pragma once
#include "talvane/tvl.h"

int16_t tvl_let(TvlContext& ctx);         // LET Vn = expression
int16_t tvl_set(TvlContext& ctx);         // SET setting value
int16_t tvl_display(TvlContext& ctx);     // DISPLAY text
int16_t tvl_wait(TvlContext& ctx);        // WAIT h:m:s | WAIT UNTIL hh:mm:ss | ... FOR 'text'
int16_t tvl_background(TvlContext& ctx);  // BACKGROUND
int16_t tvl_continue(TvlContext& ctx);    // CONTINUE
int16_t tvl_on(TvlContext& ctx);          // ON event command
int16_t tvl_chdir(TvlContext& ctx);       // CD, CHDIR
int16_t tvl_drive(TvlContext& ctx);       // A: .. Z:
