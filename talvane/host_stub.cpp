// Placeholder screen and host commands until they are built: every host command fails
// with a clear error code.
#include "talvane/screen.h"
#include "talvane/tvl_host.h"

void screen_foreground(int, bool) {}
bool screen_command_line_open() { return false; }
bool screen_accept(const char*, std::string*) { return false; }

int16_t tvl_transmit(TvlContext&) { return TVL_EXEC_FAILED; }
int16_t tvl_wtransmit(TvlContext&) { return TVL_EXEC_FAILED; }
int16_t tvl_ptransmit(TvlContext&) { return TVL_EXEC_FAILED; }
int16_t tvl_readhost(TvlContext&) { return TVL_EXEC_FAILED; }
int16_t tvl_wait_for(TvlContext&, const std::string&, int) { return TVL_EXEC_FAILED; }
int16_t tvl_send(TvlContext&) { return TVL_HOST_NO_TRANSFER; }
int16_t tvl_receive(TvlContext&) { return TVL_HOST_NO_TRANSFER; }
int16_t tvl_accept(TvlContext&) { return TVL_EXEC_FAILED; }
bool tvl_host_responded() { return false; }
