// The texts that the user sees for the emulator's error codes.
#include <cstdio>

#include "debugger/emulator/emulator.h"

// Turns an emulator result code into a message by scanning a fixed table from the top and copying
// the matching text into the caller's buffer. A code without a row gets a message built from its
// number, so the caller has something to show either way. The table is constant and the lookup
// keeps no state.
struct ErrorText {
    int16_t code;
    const char* text;
};

// The longest texts have 76 characters, so with the terminator they fit an 80-byte buffer; a
// longer row could be cut there.
static const ErrorText error_texts[] = {
    {1, "Transmit Error. CTS or DSR Required; If Modem Connection, No DCD Present."},
    {2, "Error -- EOF On File Read."},
    {3, "Error -- Timeout While Waiting For Expected Or Specified Data."},
    {4, "Error -- Received Unexpected Data From Host."},
    {5, "Error -- File Transfer Aborted By User."},
    {6, "Fatal Block Number Sequence Error On A File Transfer."},
    {7, "Error -- Received A Nonprocessable Message During File Transfer."},
    {8, "Error -- Data Message Received In File Transfer Was Not Correct Packet Type."},
    {9, "Error -- File Transfer Aborted By Host Program."},
    {10, "Error -- Local File Does Not Exist."},
    {12, "Error -- PC File Transfer Software Incompatible With Host Transfer Software."},
    {13, "DOS Disk Error Detected."},
    {14, "Error -- Too Many Consecutive NAKs Received Or Sent During File Transfer."},
    {15, "Error -- Could Not Create Local File."},
    {16, "Error -- Could Not Execute Host File Transfer Program."},
    {17, "Error -- User Requested Termination Of Command"},
    {18, "Error -- Local Filename Already Exists."},
    {19, "Unexpected Error Detected."},
    {160, "Error -- Bad Command."},
    {161, "Error -- Bad Syntax."},
    {162, "Error Detected While Executing Command."},
    {256, "Talvane Is Busy -- Command Line Or A Screen Is Up!"},
};

void api_error_text(int16_t code, char* out, size_t size) {
    if (size == 0) return;
    for (const ErrorText& e : error_texts)
        if (e.code == code) {
            snprintf(out, size, "%s", e.text);
            return;
        }
    // Code 11, for example, has no row and gives "Unknown Error Number 11 Detected."
    snprintf(out, size, "Unknown Error Number %d Detected.", code);
}
