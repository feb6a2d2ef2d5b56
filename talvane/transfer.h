// transfer: the file transfers of SEND and RECEIVE (tvl_transfer.cpp reads their words), and
// what the emulator's screen and its shutdown need to know about running transfers.
#pragma once
#include <cstdint>
#include <string>

// SEND and RECEIVE: FROM [TO] DEST [ASCII|BINARY] [REPLACE].
struct TransferRequest {
    std::string from, to;
    bool binary = false;
    bool replace = false;
};

// A local file to the host's store, in size / TRANSFER-RATE seconds; a TVL result code.
int16_t transfer_send(const TransferRequest& request);
// A host file to a local one, written beside its target and renamed into place.
int16_t transfer_receive(const TransferRequest& request);

// True while a SEND or RECEIVE is under way.
bool transfer_running();
// Asks the running transfer to stop (Ctrl-C on the emulator's screen); it ends with 5.
void transfer_request_abort();
// A clean stop: aborts the transfers under way and removes their temporary files; no
// transfer starts or finishes afterwards.
void transfer_stop_all();
