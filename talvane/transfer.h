// transfer: what the emulator's screen and its shutdown need to know about running file
// transfers.
#pragma once

// True while a SEND or RECEIVE is under way.
bool transfer_running();
// Asks the running transfer to stop (Ctrl-C on the emulator's screen); it ends with 5.
void transfer_request_abort();
// A clean stop: aborts the transfers under way and removes their temporary files; no
// transfer starts or finishes afterwards.
void transfer_stop_all();
