// tvl_host: the interpreter's commands that talk to the host, transfer files or read from
// the user: TRANSMIT, WTRANSMIT, PTRANSMIT, READHOST, the FOR form of WAIT, SEND, RECEIVE
// and the other transfer keywords, ACCEPT. Each is an entry of the one command table.
#pragma once
#include "talvane/tvl.h"

int16_t tvl_transmit(TvlContext& ctx);
int16_t tvl_wtransmit(TvlContext& ctx);
int16_t tvl_ptransmit(TvlContext& ctx);
int16_t tvl_readhost(TvlContext& ctx);
// WAIT ... FOR 'text': called by WAIT with the time-out already parsed.
int16_t tvl_wait_for(TvlContext& ctx, const std::string& text, int timeout_seconds);
int16_t tvl_send(TvlContext& ctx);       // SEND, S, and the other upload keywords
int16_t tvl_receive(TvlContext& ctx);    // RECEIVE, R, and the other download keywords
int16_t tvl_accept(TvlContext& ctx);
// The state the host commands share with the API: did the last host read get data?
bool tvl_host_responded();
