// api_serve: the emulator's side of the register protocol: one request frame in, one
// answer frame out.
#pragma once
#include <cstdint>
#include <string>

#include "platform/wire.h"

struct TalvaneOptions;

// Takes the settings that shape the answers (/W, --alternate-only, version, product, host).
void api_serve_init(const TalvaneOptions& options);

// Serves one request of client `client` (> 0). `terminal_fd` is the descriptor that came
// with it, or -1; the caller closes it afterwards. `connection_fd` is the client's socket
// (or -1), watched while the emulator's screen is up so that a client that goes away ends
// it. `answer` gets the registers (unchanged when the request is not served) and any
// bytes, at most the request's capacity.
void api_serve(int client, const WireFrame& request, int terminal_fd, WireFrame* answer,
               int connection_fd = -1);

// A client's connection has ended: it gives back command mode.
void api_client_gone(int client);

// The emulator's function table: the journal name of `code` (nullptr when the table has no
// row for it) and whether its handler carries it out (the reserved codes answer
// API_NOT_CARRIED_OUT).
const char* api_serve_function_name(uint8_t code);
bool api_serve_carries_out(uint8_t code);
