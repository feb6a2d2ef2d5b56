// timeouts: the load-time test of READHOST, WAIT and WTRANSMIT lines.
#pragma once
#include <cstdint>

// True when the words after the keyword give the command a valid time-out (always true for
// the other classes).
bool has_timeout(int16_t command_class, const char* after_keyword);
