// run: the run keys of the key loop.
#pragma once
#include <cstdint>

int16_t run_to_end();      // F9
int16_t run_to_cursor();   // Shift-F9
// A run under way goes on (a turn of the key loop while run_mode is set).
int16_t continue_run();
void toggle_quiet_mode();  // Ctrl-F9
