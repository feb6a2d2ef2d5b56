// The option word: argument 1 when it begins with "-" or "/"; its letters take effect one
// by one from left to right.
#include <cctype>
#include <cstdio>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"

// Turns the option word into global settings: read_options walks its letters, sets a flag to 1 for
// each switch and hands the digits after "s" to read_stack_size, which returns where the walk
// resumes.
int16_t opt_monochrome = 0, opt_scratch = 0, opt_bios_video = 0, opt_init_vars = 0,
        opt_quiet = 0, opt_trace = 0;
uint16_t stack_size = 20000;

// "s" and its digits; returns the position after the digits.
static const char* read_stack_size(const char* p) {
    unsigned long value = 0;
    bool digits = false;
    while (isdigit(static_cast<unsigned char>(*p))) {
        digits = true;
        // Growth stops once the value passes 100000, so a long digit string cannot overflow yet is
        // still consumed: 20000000 stays at 200000 and fails the range check.
        if (value <= 100000) value = value * 10 + static_cast<unsigned long>(*p - '0');
        ++p;
    }
    if (!digits || value == 0 || value > 64000)
        exit_debugger("Illegal Stack Size Value Entered. Must Be A Number >= 20000 and <= 64000!");
    if (value < 20000)
        exit_debugger("To Specify A Stack Size, It Must Equal Or Exceed The Default of 20000!");
    // At most 64000 here, so the cast to 16 bits loses nothing.
    stack_size = static_cast<uint16_t>(value);
    fprintf(stderr, "Stack Size Overridden To %u.\n", static_cast<unsigned>(stack_size));
    return p;
}

int read_options(int argc, char** argv) {
    // The result is the index of the first argument after the options: 1 without an option word,
    // else 2.
    if (argc < 2 || (argv[1][0] != '-' && argv[1][0] != '/')) return 1;
    const char* p = argv[1] + 1;
    while (*p) {
        char letter = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
        ++p;
        switch (letter) {
        case 'm': opt_monochrome = 1; break;
        case 'f': opt_scratch = 1; break;
        case 'b': opt_bios_video = 1; break;
        case 'i': opt_init_vars = 1; break;
        case 'q': opt_quiet = 1; break;
        case 't': opt_trace = 1; break;
        // Letters may follow the digits: "-s30000q" sets the size, then quiet.
        case 's': p = read_stack_size(p); break;
        case '?':
            print_usage();
            exit_debugger("");
        default: {
            print_usage();
            char text[60];
            // p has already moved on, so p[-1] is the letter as typed, before case folding.
            snprintf(text, sizeof text, "Unrecognized Option Character %c!", p[-1]);
            exit_debugger(text);
        }
        }
    }
    return 2;
}
