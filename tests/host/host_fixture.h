// host_fixture: shared set-up of the host tests -- a fresh emulator state and host link.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "talvane/host.h"

// Everything the host sends up to and including its next prompt (":" DC1), or what came
// before `timeout_ms` passed.
std::string read_to_prompt(int timeout_ms = 5000);
// Runs a line through the interpreter as a client would.
int16_t run(const std::string& line);
std::string var(int n);

struct HostTest : ::testing::Test {
    std::string dir;
    void SetUp() override;
    void TearDown() override;
    // Opens `spec`; for the builtin host, also waits until its banner is on the screen.
    void open(const std::string& spec = "builtin");
};
