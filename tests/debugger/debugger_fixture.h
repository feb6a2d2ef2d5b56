// debugger_fixture: TVLDEBUG's engine in-process, against the fake emulator and the headless
// console. Boxes that wait for a key with none queued are recorded (the screen rows as they
// stood) and answered with Esc.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/debugger_session.h"
#include "tests/support/proc.h"

// Every key wait that found no key: the 25 screen rows joined by newlines.
extern std::vector<std::string> waits;
// True when a recorded wait showed `text`.
bool box_shown(const std::string& text);
// For death tests: from now on every key wait also prints its box row (row 11) on the
// standard error stream, and at the exit the fake's log and the current directory are
// printed there too ("log: <line>", "cwd: <dir>").
void echo_to_stderr();

struct DebuggerTest : DebuggerSession {
    void SetUp() override;
    // prepare_emulator against the fake (its state set up by the test first).
    void prepare();
    // Writes `text` as `name` in the test directory; returns its path.
    std::string script(const std::string& text, const std::string& name = "T.TVL");
    // Prepares the emulator when needed and opens `path` as the main window.
    void open_main(const std::string& path);
    // Opens one more window over the current one (as CALL does) without running it.
    void open_nested(const std::string& path, int16_t kind = 8);
};
