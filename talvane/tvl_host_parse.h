// tvl_host_parse: small parsing helpers the host, transfer and ACCEPT commands share.
#pragma once
#include <string>

#include "talvane/tvl.h"

// Lost host link: "no carrier", the code a transmit to a dropped line gets.
constexpr int16_t TVL_NO_CARRIER = 1;
// The host's transfer program gave up (no such host file, a name it refuses).
constexpr int16_t TVL_HOST_ABORTED = 9;
// The user ended a command from the emulator's screen (the hot key or Esc during ACCEPT).
constexpr int16_t TVL_USER_ENDED = 17;

// "V7" or "v7" -> 7 (one to three digits).
bool tvlh_parse_variable(const std::string& word, int* number);
// Takes a variable word: 161 when it is no variable, 162 when out of range.
int16_t tvlh_take_variable(const char** rest, int* number);
// Keyword compare without regard to case.
bool tvlh_keyword_is(const std::string& word, const char* keyword);
// Nothing but blanks left?
bool tvlh_at_end(const char* rest);
