// Test support: the debugger's window records and colour tables, reserved and filled as the
// emulator setup does (10 levels), and released again, for fixtures that skip that setup.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "debugger/engine/engine.h"

inline void reserve_debugger_tables() {
    max_levels = 10;
    nesting_level = -1;
    windows = static_cast<ScriptWindow*>(calloc(max_levels, sizeof(ScriptWindow)));
    text_color_table = static_cast<int16_t*>(calloc(max_levels, sizeof(int16_t)));
    back_color_table = static_cast<int16_t*>(calloc(max_levels, sizeof(int16_t)));
    for (int i = 0; i < max_levels; ++i) {
        text_color_table[i] = 15;
        back_color_table[i] = static_cast<int16_t>(i % 6 + 1);
    }
}

// Closes the windows still open, then frees the tables.
inline void release_debugger_tables() {
    while (nesting_level >= 0) close_window();
    free(windows);
    free(text_color_table);
    free(back_color_table);
    windows = nullptr;
    text_color_table = back_color_table = nullptr;
}
