// qsubmit_usage: the DOS usage text, printed when the command line is not understood, and
// the --help text.
#include <cstdio>

#include "qsubmit/qsubmit.h"

// Each string carries its own line ends, and the first two a blank line as well, because the
// printing loop adds none. The blanks before a line end are part of the output.
static const char* const usage_lines[] = {
    "Usage:\n\n",
    "QSUBMIT  [/method] <Talvane command> [arg1, arg2, ... ]\n\n",
    "QSUBMIT passes a command to a background copy of Talvane for\n",
    "either Immediate (while you wait) or Queued (while you do    \n",
    "something else) processing. Talvane version 3.40 or above \n",
    "is Required.  Start Talvane from DOS with the /W switch to\n",
    "utilize this feature:                                        \n",
    "                                                             \n",
    "method = [I]mmediate (default) or [Q]ueued.                  \n",
    "                                                             \n",
    "Example QSUBMIT /Q SEND SALES.DOC TO MASTER.SALES ASCII        \n",
    "(queues send command for processing in background)           \n",
    "                                                             \n",
    "ERRORLEVEL                                                   \n",
    "   0     Command executed correctly or first in queue.       \n",
    "   1     Command put at end of queue (Queued command only).  \n",
    "   1-254 Normal error-code returned by Talvane command    \n",
    "         language.  See command language reference for cause.\n",
    "   255   Serious error encountered - queue full, Talvane  \n",
    "         not in terminal mode or usage error.                \n",
    "Note: Double quotes are removed from DOS command line.  Use  \n",
    "single quotes to pass quote marks to Talvane.\n",
};

// Only prints, to standard output; main then adds the emulator check's message and chooses the
// exit status.
void qsubmit_print_usage() {
    for (const char* line : usage_lines) fputs(line, stdout);
}

// The limit of 255 characters is written out in this text, while the parser takes it from
// QSUBMIT_COMMAND_SIZE, 256 less the terminator; the two have to change together.
void qsubmit_print_help() {
    fputs("Usage: qsubmit [/I | /Q] COMMAND [WORD...]\n"
          "       qsubmit --help | --version\n"
          "\n"
          "Hands one line of the TVL command language (man 7 tvl) to the resident emulator,\n"
          "talvane, through its Unix socket ($TALVANE_SOCKET, else\n"
          "$XDG_RUNTIME_DIR/talvane/api.sock, else /tmp/talvane-UID/api.sock). The line is\n"
          "COMMAND and the WORDs joined by blanks, at most 255 characters; quote it for the\n"
          "shell (qsubmit /Q \"SEND SALES.DOC TO MASTER.SALES ASCII\").\n"
          "\n", stdout);
    // These rows come from the table qsubmit_parse matches against, so a new method is listed
    // without an edit here. Two blanks and a field of 14 start the help at the 17th column, in
    // line with the --help and --version rows typed out below.
    for (const QsubmitMethod& m : qsubmit_methods()) printf("  %-14s%s\n", m.word, m.help);
    // Status 1 depends on the method: from qsubmit_queued it means other commands were waiting,
    // from qsubmit_immediate it is the low byte of an error code. A nonzero code whose low byte is
    // 0, such as 256, comes out as 255.
    fputs("  --help        show this text\n"
          "  --version     show the program's version\n"
          "Only the letter after the slash counts (/q and /Queue are /Q).\n"
          "\n"
          "Exit status: 0 the command ran without an error (queued: it is first in the\n"
          "queue); 1 queued behind others; 1 to 254 otherwise the command's TVL error code\n"
          "(docs/tvl-reference.md); 255 no emulator, the queue full, or a bad command line\n"
          "(which shows the DOS usage text).\n", stdout);
}
