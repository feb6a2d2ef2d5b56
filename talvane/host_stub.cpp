// Placeholder host link, screen and host commands until they are built: no host is
// connected, so every host command fails with a clear error code.
#include "talvane/host.h"
#include "talvane/screen.h"
#include "talvane/tvl_host.h"

bool host_open(const char* spec, std::string* error) {
    *error = std::string("host links are not built yet: ") + spec;
    return false;
}
void host_close() {}
bool host_is_open() { return false; }
bool host_can_transfer() { return false; }
bool host_send(const std::string&) { return false; }
bool host_read(std::string*, const std::string&, size_t, int, char* ended_by) {
    *ended_by = 0;
    return false;
}
bool host_wait_for(const std::string&, int) { return false; }
std::string host_screen_since(size_t*) { return ""; }
bool host_file_read(const std::string&, std::string*) { return false; }
bool host_file_write(const std::string&, const std::string&) { return false; }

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
