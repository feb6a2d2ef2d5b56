// transfer: what the emulator's screen needs to know about a running file transfer.
#pragma once

// True while a SEND or RECEIVE is under way.
bool transfer_running();
// Asks the running transfer to stop (Ctrl-C on the emulator's screen); it ends with 5.
void transfer_request_abort();
