// qsubmit_args: the method switch and the command text.
#include <cctype>
#include <cstring>

#include "qsubmit/qsubmit.h"

static const QsubmitMethod METHODS[] = {
    {'I', "/I", "immediate (the default): run it now, wait for its outcome"},
    {'Q', "/Q", "queued: put the command into the emulator's background queue"},
};

std::span<const QsubmitMethod> qsubmit_methods() { return METHODS; }

QsubmitParse qsubmit_parse(int argc, const char* const* argv, QsubmitRequest* request) {
    memset(request, 0, sizeof *request);
    request->method = 'I';
    int first = 1;
    if (argc < 2) return QSUBMIT_USAGE;
    if (argv[1][0] == '/') {
        if (argc == 2) return QSUBMIT_USAGE;
        // Only the letter after the slash counts: /q, /Queue and /QX all mean queued.
        char letter = static_cast<char>(toupper(static_cast<unsigned char>(argv[1][1])));
        const QsubmitMethod* method = nullptr;
        for (const QsubmitMethod& m : METHODS)
            if (m.letter == letter) method = &m;
        if (!method) return QSUBMIT_USAGE;
        request->method = method->letter;
        first = 2;
    }
    size_t used = 0;
    for (int i = first; i < argc; ++i) {
        size_t n = strlen(argv[i]);
        // The argument, its blank and the terminator must fit.
        if (n + 2 > sizeof request->command - used) {
            memset(request->command, 0, sizeof request->command);
            request->length = 0;
            return QSUBMIT_TOO_LONG;
        }
        memcpy(request->command + used, argv[i], n);
        used += n;
        request->command[used++] = ' ';
    }
    request->command[used] = '\0';
    request->length = used;
    return QSUBMIT_OK;
}
