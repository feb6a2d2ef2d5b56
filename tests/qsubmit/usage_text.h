// The usage text QSUBMIT must print, byte for byte.
#pragma once

// Holds the expected usage text as one string, which the end-to-end test compares with the
// program's whole output. The adjacent literals join without anything between them, so each line
// break comes from a written \n, and the uneven blanks before some of them are part of the text:
// trimming or realigning them makes the comparison fail. The last line needs its \n as well,
// because the absence message is expected directly after it.
constexpr const char* QSUBMIT_USAGE_TEXT =
    "Usage:\n\n"
    "QSUBMIT  [/method] <Talvane command> [arg1, arg2, ... ]\n\n"
    "QSUBMIT passes a command to a background copy of Talvane for\n"
    "either Immediate (while you wait) or Queued (while you do    \n"
    "something else) processing. Talvane version 3.40 or above \n"
    "is Required.  Start Talvane from DOS with the /W switch to\n"
    "utilize this feature:                                        \n"
    "                                                             \n"
    "method = [I]mmediate (default) or [Q]ueued.                  \n"
    "                                                             \n"
    "Example QSUBMIT /Q SEND SALES.DOC TO MASTER.SALES ASCII        \n"
    "(queues send command for processing in background)           \n"
    "                                                             \n"
    "ERRORLEVEL                                                   \n"
    "   0     Command executed correctly or first in queue.       \n"
    "   1     Command put at end of queue (Queued command only).  \n"
    "   1-254 Normal error-code returned by Talvane command    \n"
    "         language.  See command language reference for cause.\n"
    "   255   Serious error encountered - queue full, Talvane  \n"
    "         not in terminal mode or usage error.                \n"
    "Note: Double quotes are removed from DOS command line.  Use  \n"
    "single quotes to pass quote marks to Talvane.\n"
    ;
