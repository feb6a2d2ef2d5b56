// remrun: the main sequence -- name, help, emulator checks, the command sent to the host.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/api.h"
#include "platform/cli.h"
#include "remrun/remrun.h"

[[noreturn]] void remrun_fail(const char* message) {
    printf("%s\n", message);
    fflush(stdout);
    api_leave_command_mode();
    remrun_keys_end();
    exit(1);
}

int main(int argc, char** argv) {
    char name[REMRUN_NAME_MAX + 1];
    remrun_command_name(argc > 0 ? argv[0] : "", name, sizeof name);
    // --help and --version only under its own name: a link passes them on to the host.
    CliOption asked = remrun_is_delivered_name(name) ? cli_standard_option(argc, argv) : CLI_NONE;
    if (asked == CLI_VERSION) {
        cli_print_version("remrun");
        return 0;
    }
    if (asked == CLI_HELP) {
        remrun_print_linux_help();
        return 0;
    }
    const char* dos_help = remrun_switches()[REMRUN_SWITCH_DOS_HELP].word;
    if (remrun_is_delivered_name(name) || (argc > 1 && strcmp(argv[1], dos_help) == 0)) {
        remrun_print_help();
        return 1;
    }
    // The command text is checked before the emulator is touched: a line the host would
    // get cut short is refused whole.
    char command[REMRUN_COMMAND_MAX + 1];
    if (!remrun_command_text(name, argc, argv, command, sizeof command)) {
        printf("Command too long: at most %zu characters (with \"^m\") go to the host.\n",
               REMRUN_COMMAND_MAX);
        return 1;
    }
    // An emulator with no room for another connection is there, only busy.
    if (api_present() != 0)
        remrun_fail(int21_emulator_busy() ? INT21_BUSY_TEXT : "Talvane not present in background.");
    uint8_t version[API_VERSION_BLOCK] = {};
    if (api_get_version(version) != 0)
        remrun_fail("Please start Talvane with /W switch for API support");
    if (api_enter_command_mode() != 0) remrun_fail("Talvane busy or not in terminal mode.");
    api_execute("set literal-escape '~~'");
    api_set_variable(command, 0, static_cast<int16_t>(strlen(command)));
    remrun_keys_begin();
    api_execute("transmit '$0'");
    api_execute("readhost 0:0:5 v2");
    // -1 means the emulator did not answer at all: no response either.
    if (api_host_responded() <= 0) remrun_fail("No response received from HP3000");
    remrun_reply_loop();
}
