// qsubmit_main: QSUBMIT [/method] <Talvane command> [arg1, arg2, ...]
#include <cstdio>

#include "platform/cli.h"
#include "platform/intcall.h"
#include "qsubmit/qsubmit.h"

int main(int argc, char** argv) {
    // Standard options come before the parse, which would take --help for command text because it
    // has no leading slash.
    switch (cli_standard_option(argc, argv)) {
    case CLI_HELP: qsubmit_print_help(); return 0;
    case CLI_VERSION: cli_print_version("qsubmit"); return 0;
    case CLI_NONE: break;
    }
    static QsubmitRequest request;
    QsubmitParse parsed = qsubmit_parse(argc, argv, &request);
    if (parsed == QSUBMIT_USAGE) {
        qsubmit_print_usage();
        // The result is ignored: the check only adds its own message, and the status is 255 either
        // way.
        qsubmit_check_emulator();
        return QSUBMIT_SERIOUS;
    }
    if (parsed == QSUBMIT_TOO_LONG) {
        printf("Command too long: at most %zu characters, blanks between arguments included.\n",
               QSUBMIT_COMMAND_SIZE - 1);
        return QSUBMIT_SERIOUS;
    }
    int21_look_for_answers_awake();   // the run is a few requests: their answers come at once
    if (!qsubmit_check_emulator()) return QSUBMIT_SERIOUS;
    // After QSUBMIT_OK the method is 'I' or 'Q', so everything but 'Q' is immediate.
    return request.method == 'Q' ? qsubmit_queued(request) : qsubmit_immediate(request);
}
