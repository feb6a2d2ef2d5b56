// cli: the --help and --version that every program answers before it does anything else.
#pragma once

enum CliOption { CLI_NONE, CLI_HELP, CLI_VERSION };

// What argument 1 asks for: exactly "--help" or "--version", else CLI_NONE.
CliOption cli_standard_option(int argc, char** argv);
// "NAME VERSION" and a newline on the standard output, the project's version.
void cli_print_version(const char* name);
