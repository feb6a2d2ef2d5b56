// TVLDEBUG's start-up: options, trace file, the emulator prepared, the script found and its
// main window opened; then the key loop for good. Every end goes through exit_debugger.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"
#include "platform/dos.h"
#include "platform/intcall.h"
#include "platform/keyboard.h"

char start_directory[4096];
int start_drive = 2;
char program_directory[4096];
FILE* trace_file = nullptr;
char command_tail[4096];
int saved_argc = 0;
char** saved_argv = nullptr;
int script_argument = 1;

void check_pending_signal() {
    int signal = keyboard_pending_signal();
    if (signal == 0) return;
    char text[60];
    snprintf(text, sizeof text, "TVLDEBUG Ended: Signal %d Received", signal);
    exit_debugger(text);
}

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

// argv[0] up to and including its last separator.
static void set_program_directory(const char* argv0) {
    program_directory[0] = '\0';
    if (!argv0) return;
    const char* last = nullptr;
    for (const char* p = argv0; *p; ++p)
        if (*p == '/' || *p == '\\') last = p;
    if (!last) return;
    size_t n = static_cast<size_t>(last - argv0) + 1;
    if (n >= sizeof program_directory) return;
    memcpy(program_directory, argv0, n);
    program_directory[n] = '\0';
}

static void usage_and_end() {
    print_usage();
    exit_debugger("You Must Specify At Least A Filename To Debug!");
}

static void open_console() {
    if (console_is_open()) return;
    const char* headless = getenv("TVLDEBUG_HEADLESS");
    ConsoleBackend backend =
        headless && strcmp(headless, "1") == 0 ? CONSOLE_HEADLESS : CONSOLE_TERMINAL;
    char error[200] = {};
    if (!console_open(backend, error, sizeof error))
        exit_debugger(error[0] ? error : "Unable To Open The Terminal!");
    console_set_bios_output(opt_bios_video);
    int21_set_terminal_hooks(console_suspend, console_resume);
}

[[noreturn]] void tvldebug_main(int argc, char** argv) {
    keyboard_catch_signals();
    keyboard_set_abort_hook(abort_hook);
    catch_crashes();
    if (!dos_getcwd(start_directory, sizeof start_directory)) start_directory[0] = '\0';
    start_drive = dos_get_drive();
    saved_argc = argc;
    saved_argv = argv;
    dos_command_tail(argc, argv, command_tail, sizeof command_tail);

    if (argc < 2 || argv[1][0] == '?') usage_and_end();
    script_argument = read_options(argc, argv);
    if (script_argument >= argc) usage_and_end();
    set_program_directory(argv[0]);
    if (opt_trace) {
        trace_file = fopen("TVLDEBUG.TRC", "w");
        if (!trace_file) exit_debugger("Unable To Open Trace File!");
    }

    // Option i asks its question on the screen while the emulator is prepared; otherwise the
    // screen opens only once the script is found, so start-up messages stay on the shell's.
    if (opt_init_vars) open_console();
    prepare_emulator();

    char found[PATH_MAX_DOS] = {};
    FILE* script = open_script(argv[script_argument], found);
    if (!script) {
        console_close();   // the usage text belongs on the shell's screen
        print_usage();
        char text[300];
        snprintf(text, sizeof text, "Could Not Open Input File %s!", argv[script_argument]);
        exit_debugger(text);
    }
    for (int slot = 0; slot < BREAKPOINT_SLOTS; ++slot) clear_breakpoint_slot(slot);
    open_console();
    enhanced_keyboard = probe_enhanced_keyboard();
    char title[200];
    make_title("MAIN ", found, title, sizeof title);
    open_window(title, found, script, 1, 1, 80, 25, 1, 0);
    set_break_checking(1);
    for (;;) process_key();
}
