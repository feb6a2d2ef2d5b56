// tvl_display: what DISPLAY writes to the emulator's own screen.
//
// The text is kept in a bounded buffer with running offsets, like the host output, so the
// screen can draw whatever arrived since it last looked.
#pragma once
#include <cstddef>
#include <string>

// Appends text (already expanded) followed by a carriage return and line feed.
void display_write(const std::string& text);
// The bytes written since `*cursor`, moving it (a cursor behind what the buffer still
// holds starts at the oldest byte kept).
std::string display_since(size_t* cursor);
// Empties the buffer (hard reset); cursors move on.
void display_clear();
