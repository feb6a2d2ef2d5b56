// The fixture of the variables, conditionals, breakpoints and search tests: a headless
// console, the fake emulator, and a script window opened from a small fixture file.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/debugger_session.h"

// Thrown by the keyboard when a test runs out of key waits it allowed.
struct KeysExhausted {};

struct VarsTest : DebuggerSession {
    void SetUp() override;
    void TearDown() override;

    // Opens the main window (or a nested one with `top` > 1) on a script of these lines.
    // The window is entered as a nested level, so that running off its end returns 999.
    void open_script(const std::string& text, const std::string& name = "test.tvl",
                     int top = 1);
    ScriptWindow& win() { return current_window(); }
    // Puts the cursor on script line `line` (0-based) of the page, column `x`.
    void cursor_to(int32_t line, int16_t x = 1);
};

// Key waits that find no key left: each one takes a snapshot of the screen and, while
// `waits` allows, returns (the wait then gets Esc); the next one throws KeysExhausted.
void allow_empty_waits(int waits);
// Types `key` after the next discard of waiting keys, as a user does who presses it while
// the program waits: a pending SIGTERM makes the discard's first poll call the keyboard
// hook, which queues the key then. Only for a wait that discards first.
void type_after_discard(KeyCode key);
// The same, armed when the fake emulator logs the request `log_line` (for a wait that
// comes after that request; key 0 types nothing). `fail` makes that request answer 1.
void type_after_request(const std::string& log_line, KeyCode key, bool fail = false);
// The screens seen at those waits, oldest first; row y (1-based) of snapshot i.
const std::vector<std::string>& waited_screens();
std::string snapshot_row(size_t snapshot, int y);
// True when some snapshot shows `text`.
bool seen_on_screen(const std::string& text);
// Position of `text` in row y of the screen now, 1-based column, 0 when absent.
int column_of(int y, const std::string& text);
