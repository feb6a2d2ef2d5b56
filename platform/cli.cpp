// cli: the --help and --version that every program answers before it does anything else.
#include "platform/cli.h"

#include <cstdio>
#include <cstring>

#include "tvl_version.h"

CliOption cli_standard_option(int argc, char** argv) {
    if (argc < 2 || !argv || !argv[1]) return CLI_NONE;
    if (strcmp(argv[1], "--help") == 0) return CLI_HELP;
    if (strcmp(argv[1], "--version") == 0) return CLI_VERSION;
    return CLI_NONE;
}

void cli_print_version(const char* name) {
    printf("%s %s\n", name, TVL_VERSION);
    fflush(stdout);
}
