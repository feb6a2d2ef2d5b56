// remrun: runs one HP3000 command through the background emulator and prints the host's
// answer until the host prompts again. Copied or linked under a host command's name.
#pragma once
#include <cstddef>
#include <span>

constexpr size_t REMRUN_NAME_MAX = 80;      // work area for the program's own name
constexpr size_t REMRUN_COMMAND_MAX = 81;   // longest command text sent to the host
constexpr size_t REMRUN_LINE_MAX = 255;     // a host line as the emulator hands it over

// The command name: argument zero after its last '/' or '\', cut at its first dot.
void remrun_command_name(const char* argv0, char* out, size_t size);
// "NAME ARG1 ARG2 ^m"; false when it would exceed REMRUN_COMMAND_MAX characters.
bool remrun_command_text(const char* name, int argc, char** argv, char* out, size_t size);
// Is this the program's delivered name (REMRUN, in any letter case)?
bool remrun_is_delivered_name(const char* name);
// The DOS help text (its own name, or "/?").
void remrun_print_help();
// The switches remrun reads under its own name, as --help lists them.
struct RemrunSwitch {
    const char* word;   // "/?"
    const char* help;
};
std::span<const RemrunSwitch> remrun_switches();
constexpr int REMRUN_SWITCH_HELP = 0, REMRUN_SWITCH_VERSION = 1, REMRUN_SWITCH_DOS_HELP = 2;
// --help: what remrun does and how it is installed, in a Linux user's terms.
void remrun_print_linux_help();

// The terminal: raw keys while the runner waits for the host, restored on every way out.
void remrun_keys_begin();
void remrun_keys_end();
// One character typed on the terminal (or read from standard input), if one is waiting.
bool remrun_key_waiting(char* c);

// Prints `message` with a line feed, leaves command mode, restores the terminal, exits 1.
[[noreturn]] void remrun_fail(const char* message);
// The reply loop: prints host lines until the prompt; never returns.
[[noreturn]] void remrun_reply_loop();
