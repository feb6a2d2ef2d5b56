// qsubmit: hands one TVL command line to the background emulator, for immediate execution
// or into its background queue, and reports the outcome as the exit status.
#pragma once
#include <cstddef>
#include <span>

// The command text buffer: 255 characters and the terminator, the longest line the
// emulator accepts (a DOS command tail holds at most 126).
constexpr size_t QSUBMIT_COMMAND_SIZE = 256;
constexpr int QSUBMIT_SERIOUS = 255;

enum QsubmitParse {
    QSUBMIT_OK,
    QSUBMIT_USAGE,     // no command, or a switch other than /I or /Q
    QSUBMIT_TOO_LONG,  // the command text does not fit the buffer
};

struct QsubmitRequest {
    char method;                          // 'I' or 'Q'
    char command[QSUBMIT_COMMAND_SIZE];   // each argument followed by one blank
    size_t length;
};

// Reads the method switch and builds the command text from argv[1..argc-1].
QsubmitParse qsubmit_parse(int argc, const char* const* argv, QsubmitRequest* request);

// The method switches: what qsubmit_parse reads (the letter after the slash, in either case)
// and --help lists.
struct QsubmitMethod {
    char letter;        // 'I', 'Q'
    const char* word;   // "/I"
    const char* help;
};
std::span<const QsubmitMethod> qsubmit_methods();

// The DOS usage text (a bad command line).
void qsubmit_print_usage();
// --help: what qsubmit does, its forms and exit statuses, in a Linux user's terms.
void qsubmit_print_help();
// Tests for the emulator and its API service, printing the message when one fails;
// true when both answered.
bool qsubmit_check_emulator();
// Carry out the request; each returns the exit status.
int qsubmit_immediate(const QsubmitRequest& request);
int qsubmit_queued(const QsubmitRequest& request);
