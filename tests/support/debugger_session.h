// debugger_session: what every in-process fixture of the debugger shares -- the fake emulator
// behind the gate, the API's and the debugger's state reset, the headless console, an empty
// keyboard and a test directory -- and the screen read back as text.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/program/program.h"
#include "debugger/screen/screen.h"
#include "tests/support/fake_emulator.h"

struct DebuggerSession : ::testing::Test {
    std::string dir;   // an empty directory of the test's own, removed afterwards
    void SetUp() override;
    // Closes a message box left open and every window, then the console; removes `dir`.
    void TearDown() override;
};

// Runs `statement` as the program does: an end (ProgramEnd, where the program's main
// would return its status) ends the process with that status. For the death tests of the
// ends whose process must go (closed windows, the console given back, the directory).
#define AS_PROGRAM(statement)                      \
    do {                                           \
        try {                                      \
            statement;                             \
        } catch (const ProgramEnd& program_end) {  \
            fflush(nullptr);                       \
            exit(program_end.status);              \
        }                                          \
    } while (0)

// Row y (1-based) of the screen now, 80 characters.
std::string screen_row(int y);
// The whole screen now as text: the 25 rows, each followed by a newline.
std::string screen_text();
