// page: helpers of the page view shared by its files.
#pragma once
#include <cstdint>

#include "debugger/engine/engine.h"

// The display length of `line` of `w`: 1 for a line outside the script.
int16_t display_length(const ScriptWindow& w, int32_t line);
// Is the script's last line on the page?
bool last_line_on_page(const ScriptWindow& w);
// Draws lines from `w.page_top` on rows 2 to height - 1, stopping after the last line;
// returns the index of the last line drawn (page_top - 1 when none).
int32_t draw_page_lines(const ScriptWindow& w);
