// screen_fixture: the debugger screen on the headless console, the fake emulator behind the
// gate and a script window opened from a small fixture file. Keys are typed one group per
// key wait (after the wait has dropped the keys typed ahead); a wait that finds no key
// left takes a snapshot and is answered with Esc, until the allowance is used up, when it
// throws KeysExhausted so that a test never hangs.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/debugger_session.h"

struct KeysExhausted {};

struct TypedKey {
    KeyCode code;
    int16_t no_scan = 0;
    int16_t shift = 0;   // shift state while the key is read (4 = Ctrl held)
    bool pasted = false; // a character of a bracketed paste
};

// What a key wait that found no key saw.
struct Snapshot {
    std::vector<std::string> rows;   // 25 rows of 80 characters
    int cursor_x, cursor_y;          // absolute
    CursorShape shape;
};

struct ScreenTest : DebuggerSession {
    void SetUp() override;
    void TearDown() override;

    // Opens a window on a script of these lines (the script's end gives 999, as in a nested
    // level, so that running off it does not end the test program).
    void open(const std::string& text, const std::string& title = "MAIN TEST.TVL",
              int top = 1, const std::string& name = "TEST.TVL");
    // A script of `n` lines "LET V1 = <i>".
    static std::string numbered(int n);
    ScriptWindow& win() { return current_window(); }

    // Types `keys` one per key wait; `press` types one key group and runs one turn of the
    // key loop, returning its result.
    void type(const std::vector<TypedKey>& keys);
    void type_group(const std::vector<TypedKey>& group);
    int16_t press(KeyCode key);
    // Key waits without a key that are answered with Esc before KeysExhausted.
    void allow_empty_waits(int n);
    // Ctrl-Y (or any key) typed once the emulator has executed a line beginning so.
    void key_after_command(const std::string& prefix, KeyCode key);

    // From now on, the whole screen as text at every command the emulator executes.
    void record_screens_at_execute();
    int beeps_since_mark();
    void mark_beeps();
    int beep_mark = 0;
};

const std::vector<Snapshot>& snapshots();
inline std::string row(int y) { return screen_row(y); }   // the screen now, 80 characters
uint8_t attr_at(int x, int y);
uint8_t char_at(int x, int y);
void cursor_abs(int* x, int* y);
// Every cell of the screen.
std::vector<Cell> whole_screen();
// The screens recorded at execution (record_screens_at_execute).
const std::vector<std::string>& execute_screens();
// The lines the fake emulator executed, in order.
std::vector<std::string> executed();
