// host_screen_accept: ACCEPT's line read on the emulator's screen and the HOT-KEY byte.
#pragma once
#include <cstdint>
#include <string>

// How long ACCEPT waits for a terminal to show its prompt on.
constexpr int SCREEN_ACCEPT_WAIT_MS = 30000;

// The byte a HOT-KEY setting stands for: "CTRL-x" forms (x from @ to _, letters in either
// case); -1 for NONE; Ctrl-] for anything else.
int screen_hot_key(const std::string& setting);

// ACCEPT's read: 0 with the line, 3 when no screen came within `wait_ms`, 17 when the user
// ended it (Esc, Ctrl-C, the hot key, a closed terminal), 256 when another ACCEPT waits.
int16_t screen_accept_line(const char* prompt, std::string* line, int wait_ms);
