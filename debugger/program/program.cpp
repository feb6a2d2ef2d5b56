// The program tvldebug: the choice of its form (the session on the terminal, --batch, --check,
// --test, --dap, --lsp, --help, --version), its signal and crash handling, and the one reset
// of every piece of the debugger's state. It sits above the engine and every front end.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "api/api.h"
#include "debugger/batch/batch.h"
#include "debugger/dap/dap.h"
#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/engine/front_end.h"
#include "debugger/lsp/lsp.h"
#include "debugger/program/program.h"
#include "debugger/screen/screen.h"
#include "debugger/testrun/testrun.h"
#include "platform/cli.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/intcall.h"
#include "platform/keyboard.h"

// The keyboard found the terminal gone or a termination signal pending.
static void abort_hook(const char* reason) {
    check_pending_signal();
    char text[200];
    snprintf(text, sizeof text, "TVLDEBUG Ended: %s",
             reason && reason[0] ? reason : "Terminal Lost");
    exit_debugger(text);
}

// A crash (a fault, an abort) must not leave the user in raw mode on the alternate screen,
// nor the emulator with its hot key off: the terminal is given back first (that part is
// async-signal-safe), then, as far as it still works, the emulator's settings; then the
// signal takes its default course. Sanitizer builds keep their own reports instead.
#if defined(__SANITIZE_ADDRESS__)
#define TVL_CATCH_CRASHES 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TVL_CATCH_CRASHES 0
#endif
#endif
#ifndef TVL_CATCH_CRASHES
#define TVL_CATCH_CRASHES 1
#endif

static void on_crash(int signal) {
    console_emergency_restore();
    const char text[] = "TVLDEBUG Ended: Fatal Error\n";
    ssize_t n = write(2, text, sizeof text - 1);
    (void)n;
    restore_emulator();
    raise(signal);
}

static void catch_crashes() {
    if (!TVL_CATCH_CRASHES) return;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_crash;
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    const int fatal[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
    for (int sig : fatal) sigaction(sig, &sa, nullptr);
}

static void usage_and_end() {
    print_usage();
    exit_debugger("You Must Specify At Least A Filename To Debug!");
}

// The forms of the command line beside the debugging session, as --help lists them and
// tvldebug_main and take_profile_option read them.
static const ProgramForm FORMS[] = {
    {"--batch", "tvldebug --batch [--profile FILE] [-LETTERS] TVLFILE [PARAMETER...]",
     "run the script to its end without a screen: each line run and\n"
     "every message on standard error; status 0 at the end, 1 after a\n"
     "failed line, 2 when it cannot start"},
    {"--profile", "  --profile FILE", "with --batch: how often each line ran, and how long, into FILE"},
    {"--check", "tvldebug --check [--variables N] TVLFILE...",
     "check scripts without an emulator: the lines it would refuse,\n"
     "labels, IF blocks, invoked scripts; each finding as\n"
     "FILE:LINE:COL: error: (or warning:) and its text\n"
     "(tvldebug --check --help)"},
    {"--variables", "  --variables N", "with --check: the emulator's number of variables (default 100)"},
    {"--test", "tvldebug --test [OPTIONS] PATH...",
     "run scripts that have recordings as tests (tvldebug --test\n"
     "--help lists its options)"},
    {"--dap", "tvldebug --dap", "the Debug Adapter Protocol on standard input and output"},
    {"--lsp", "tvldebug --lsp", "the Language Server Protocol on standard input and output"},
    {"--format", "tvldebug --format [--check | -w] [--keyword-case CASE] TVLFILE...",
     "lay scripts out: IF blocks indented 2 blanks a step, blank lines\n"
     "emptied, one final line end; what each line does is kept.\n"
     "To standard output (docs/format.md)"},
    {"--check", "  --check", "with --format: a unified diff of each script that is not\nformatted, and status 1"},
    {"-w", "  -w", "with --format: rewrite each script in place"},
    {"--keyword-case", "  --keyword-case CASE", "with --format: keywords kept (keep), in upper or lower case"},
    {"--help", "tvldebug --help", "show this text"},
    {"--version", "tvldebug --version", "show the program's version"},
};

std::span<const ProgramForm> program_forms() { return FORMS; }

static bool is_form(int argc, char** argv, const char* word) { return argc >= 2 && strcmp(argv[1], word) == 0; }

// Lines of help: each piece of `text` (split at \n) after `left`, padded to one column.
static void print_help_rows(FILE* out, const char* left, const char* text) {
    const char* from = text;
    for (bool first = true;; first = false) {
        const char* end = strchr(from, '\n');
        int n = end ? static_cast<int>(end - from) : static_cast<int>(strlen(from));
        fprintf(out, "  %-13s %.*s\n", first ? left : "", n, from);
        if (!end) break;
        from = end + 1;
    }
}

void print_linux_help(FILE* out) {
    fputs("Usage: tvldebug [-LETTERS] TVLFILE [PARAMETER...]\n", out);
    for (const ProgramForm& f : FORMS)
        if (f.synopsis[0] != ' ') fprintf(out, "       %s\n", f.synopsis);
    fputs("\nDebugs a script of the TVL command language (man 7 tvl) full-screen in the\n"
          "terminal: F7 runs a line, F9 runs on to a breakpoint, F1 lists every key, F8\n"
          "ends. The lines that talk to the host run in the emulator, talvane, reached\n"
          "through its Unix socket: $TALVANE_SOCKET, else\n"
          "$XDG_RUNTIME_DIR/talvane/api.sock, else /tmp/talvane-UID/api.sock.\n"
          "The PARAMETERs reach the script as V1, V2, ...;\n"
          "V0 holds them all as typed. Every end gives the emulator its settings back.\n"
          "\nLETTERS, one word after a - (or a / that names no file), in either case:\n", out);
    for (const OptionLetter& o : option_letters()) {
        char left[16];
        snprintf(left, sizeof left, "%c%s", o.letter, o.argument ? o.argument : "");
        print_help_rows(out, left, o.help);
    }
    fputs("\nForms:\n", out);
    for (const ProgramForm& f : FORMS) {
        char left[32];
        snprintf(left, sizeof left, "%s%s", f.synopsis[0] == ' ' ? "  " : "", f.word);
        print_help_rows(out, left, f.help);
    }
    fputs("\nWithout a script (tvldebug, tvldebug ?, tvldebug -?) it shows its DOS usage.\n", out);
}

// --batch --profile FILE: the run's line figures go to FILE (docs/testing.md). The two words
// are taken out of the command line, which goes on as the terminal's.
static void take_profile_option(int& argc, char**& argv) {
    if (!is_form(argc, argv, FORMS[1].word)) return;
    if (argc < 3) {
        fputs("tvldebug: --profile needs a file name\n", stderr);
        end_program(2);
    }
    // The rest of the command line (the script, its parameters) is what the profile may not overwrite.
    std::string problem = batch_profile_begin(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    if (!problem.empty()) {
        fprintf(stderr, "tvldebug: cannot create the profile %s: %s\n", printable(argv[2]).c_str(), problem.c_str());
        end_program(2);
    }
    argv[2] = argv[0];
    argv += 2;
    argc -= 2;
    saved_argc = argc;
    saved_argv = argv;
}

// A session in this process as `tvldebug ARGS` runs it from its start: the records of the
// debugger, of the API client, of the platform (the connection, the drives) and of the
// console set fresh before, and again after to give up what they held (files, tables, the
// connection), with the keyboard's pending signal.
static int session_in_process(int argc, char** argv) {
    auto fresh = [] {
        debugger_reset_state();
        api_reset_state();
        platform_reset_state();
        console_reset_state();
        keyboard_clear();
    };
    fresh();
    int status = 0;
    try {
        tvldebug_main(argc, argv);
    } catch (const ProgramEnd& end) {
        status = end.status;
    }
    fresh();
    return status;
}

[[noreturn]] void tvldebug_main(int argc, char** argv) {
    // Answered before anything else: nothing to give back, no emulator asked.
    switch (cli_standard_option(argc, argv)) {
    case CLI_HELP: print_linux_help(stdout); end_program(0);
    case CLI_VERSION: cli_print_version("tvldebug"); end_program(0);
    case CLI_NONE: break;
    }
    // The static check needs neither the emulator nor the terminal: it ends before both.
    if (is_form(argc, argv, FORMS[2].word)) end_program(check_main(argc, argv));
    if (is_form(argc, argv, FORMS[7].word)) end_program(format_main(argc, argv));
    if (is_form(argc, argv, FORMS[4].word)) end_program(testrun_main(argc, argv, session_in_process));
    if (is_form(argc, argv, FORMS[6].word)) lsp_main(argc, argv);
    keyboard_catch_signals();
    keyboard_set_abort_hook(abort_hook);
    catch_crashes();
    if (!dos_getcwd(start_directory, sizeof start_directory)) start_directory[0] = '\0';
    start_drive = dos_get_drive();
    set_program_directory(argv[0]);
    saved_argc = argc;
    saved_argv = argv;
    if (is_form(argc, argv, FORMS[5].word)) dap_main(argc, argv);
    if (is_form(argc, argv, FORMS[0].word)) {
        // The rest is the terminal's command line; the run has no screen to keep up to date.
        front_end = &FRONT_END_BATCH;
        set_quiet_mode(true);
        argv[1] = argv[0];
        ++argv;
        --argc;
        saved_argc = argc;
        saved_argv = argv;
        take_profile_option(argc, argv);
    }
    dos_command_tail(argc, argv, command_tail, sizeof command_tail);

    if (argc < 2 || argv[1][0] == '?') usage_and_end();
    script_argument = read_options(argc, argv);
    if (script_argument >= argc) usage_and_end();
    run_session();
}


void debugger_reset_state() { engine_reset_state(); }
