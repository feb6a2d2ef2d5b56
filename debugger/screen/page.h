// page: the page geometry of a script window and the helpers of the page view.
#pragma once
#include <cstdint>

#include "debugger/engine/engine.h"

// A window shows its script lines on the page rows PAGE_FIRST_ROW to page_last_row(w): row 1
// is the title line and the last row the key legend. A full page shows page_lines(w) lines,
// from page_top to page_top + page_step(w); consecutive pages share one line, so a page turn
// moves page_top by page_step(w).
constexpr int PAGE_FIRST_ROW = 2;
inline int page_last_row(const ScriptWindow& w) { return w.height - 1; }
inline int page_lines(const ScriptWindow& w) { return w.height - 2; }
inline int page_step(const ScriptWindow& w) { return w.height - 3; }
// The page row of script line `line`, and the script line on page row `row`.
inline int32_t page_row_of(const ScriptWindow& w, int32_t line) {
    return line - w.page_top + PAGE_FIRST_ROW;
}
inline int32_t page_line_at(const ScriptWindow& w, int row) {
    return w.page_top + row - PAGE_FIRST_ROW;
}

// The display length of `line` of `w`: 1 for a line outside the script.
int16_t display_length(const ScriptWindow& w, int32_t line);
// Is the script's last line on the page?
bool last_line_on_page(const ScriptWindow& w);
// Draws lines from `w.page_top` on the page rows, stopping after the last line;
// returns the index of the last line drawn (page_top - 1 when none).
int32_t draw_page_lines(const ScriptWindow& w);
