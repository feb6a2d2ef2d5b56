// boxes: helpers shared by the boxes, the prompt band and the page view (not part of the
// screen's interface to the rest of the debugger).
#pragma once
#include <cstdint>

#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"

// A box rectangle in absolute screen coordinates.
struct BoxRect {
    int16_t left, top, right, bottom;
};

// The longest text a box shows; a wider box would not fit on the screen.
constexpr int BOX_TEXT_MAX = 76;

// A three-row box of inner width `inner_width`, centred on the current window (on the
// whole screen when `full_screen` or when no window is open).
BoxRect place_box(int16_t inner_width, bool full_screen);
// Saves the cells under `r`; ends the program with `no_memory_text` or "Failure In
// Gettext!" when it cannot.
Cell* save_box_cells(const BoxRect& r, const char* no_memory_text);
// Puts the cells back and frees them; ends the program with "Failure In Puttext!".
void restore_box_cells(const BoxRect& r, Cell* saved);
// Makes `r` the active window in the box colours, cleared.
void open_box_window(const BoxRect& r);
// The current window's colours as the attribute (no change when no window is open).
void set_window_colors();
