// TVLDEBUG's start-up: the option word, the usage text, the script's command-line parameters,
// the trace file, the emulator prepared and the main window opened; then the key loop. The
// choice of the program's form (--batch, --dap, ...) is the program's (debugger/program).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/api.h"
#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"
#include "platform/cli.h"
#include "platform/dos.h"
#include "platform/intcall.h"
#include "platform/keyboard.h"

// TVLDEBUG's start-up: options, trace file, the emulator prepared, the script found and its
// main window opened; then the key loop for good. Every end goes through exit_debugger.

void check_pending_signal() {
    int signal = keyboard_pending_signal();
    if (signal == 0) return;
    char text[60];
    snprintf(text, sizeof text, "TVLDEBUG Ended: Signal %d Received", signal);
    exit_debugger(text);
}

void set_program_directory(const char* argv0) {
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

// While the emulator's screen has the terminal the debugger waits for its answer; a
// termination signal then hangs up, which ends the screen (the emulator gives the terminal
// back), and the signal ends the debugger at the next key wait as always (dbg.options.terminal_lent).
static void lend_terminal() {
    console_lend();
    dbg.options.terminal_lent = true;
}

static void take_terminal_back() {
    dbg.options.terminal_lent = false;
    console_resume();
}

static void while_waiting() {
    console_flush_held();
    if (dbg.options.terminal_lent && keyboard_pending_signal()) int21_hang_up();
}

ConsoleBackend session_console() {
    const char* headless = getenv("TVLDEBUG_HEADLESS");
    return headless && strcmp(headless, "1") == 0 ? CONSOLE_HEADLESS : front_end->console;
}

static void open_console() {
    if (console_is_open()) return;
    char error[200] = {};
    if (!console_open(session_console(), error, sizeof error))
        exit_debugger(error[0] ? error : "Unable To Open The Terminal!");
    console_set_bios_output(opt_bios_video);
    int21_set_terminal_hooks(lend_terminal, take_terminal_back);
    int21_set_wait_hook(while_waiting);
}

[[noreturn]] void run_session() {
    char** argv = saved_argv;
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
        if (script_refusal()[0])
            snprintf(text, sizeof text, "Could Not Open Input File %s! (%s)", argv[script_argument],
                     script_refusal());
        else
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

// The option word: argument 1 when it begins with "-", or with "/" and is no path; its letters take effect one
// by one from left to right.

// "s" and its digits; returns the position after the digits.
static const char* read_stack_size(const char* p) {
    unsigned long value = 0;
    bool digits = false;
    while (isdigit(static_cast<unsigned char>(*p))) {
        digits = true;
        if (value <= 100000) value = value * 10 + static_cast<unsigned long>(*p - '0');
        ++p;
    }
    if (!digits || value == 0 || value > 64000)
        exit_debugger("Illegal Stack Size Value Entered. Must Be A Number >= 20000 and <= 64000!");
    if (value < 20000)
        exit_debugger("To Specify A Stack Size, It Must Equal Or Exceed The Default of 20000!");
    stack_size = static_cast<uint16_t>(value);
    fprintf(stderr, "Stack Size Overridden To %u.\n", static_cast<unsigned>(stack_size));
    return p;
}

// A word that begins with "/" is a path, not options, when it names an existing file or
// directory or holds a second "/": so every absolute path is a script, and /m? stays options.
bool is_option_word(const char* word) {
    if (!word) return false;
    if (word[0] == '-') return true;
    if (word[0] != '/') return false;
    if (strchr(word + 1, '/')) return false;
    struct stat st;
    return stat(word, &st) != 0;
}

static const char* set_monochrome(const char* p) { return opt_monochrome = 1, p; }
static const char* set_scratch(const char* p) { return opt_scratch = 1, p; }
static const char* set_bios_video(const char* p) { return opt_bios_video = 1, p; }
static const char* set_init_vars(const char* p) { return opt_init_vars = 1, p; }
static const char* set_quiet(const char* p) { return opt_quiet = 1, p; }
static const char* set_trace(const char* p) { return opt_trace = 1, p; }
static const char* show_usage(const char*) {
    print_usage();
    exit_debugger("");
}

// The option letters, as read_options reads them and --help lists them.
static const OptionLetter LETTERS[] = {
    {'m', nullptr, "monochrome: white on black instead of colours", set_monochrome},
    {'f', nullptr, "debug scratch copies of the scripts, so that the files may be\n"
                   "edited meanwhile", set_scratch},
    {'b', nullptr, "write every cell to the terminal at once, without batching\n"
                   "(slower; for unusual terminals)", set_bios_video},
    {'i', nullptr, "clear the emulator's variables at the start (after a question)",
     set_init_vars},
    {'q', nullptr, "quiet: never ring the bell", set_quiet},
    {'t', nullptr, "trace: each line run, as \"File = NAME Line = N\", into the trace\n"
                   "file TVLDEBUG.TRC in the current directory", set_trace},
    {'s', "N", "stack size, 20000 to 64000: taken for DOS command lines, no\n"
                   "effect here", read_stack_size},
    {'?', nullptr, "show the DOS usage text", show_usage},
};

std::span<const OptionLetter> option_letters() { return LETTERS; }

int read_options(int argc, char** argv) {
    if (argc < 2 || !is_option_word(argv[1])) return 1;
    const char* p = argv[1] + 1;
    while (*p) {
        char letter = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
        ++p;
        const OptionLetter* found = nullptr;
        for (const OptionLetter& o : LETTERS)
            if (o.letter == letter) found = &o;
        if (!found) {
            print_usage();
            char text[60];
            snprintf(text, sizeof text, "Unrecognized Option Character %c!", p[-1]);
            exit_debugger(text);
        }
        p = found->apply(p);
    }
    return 2;
}

// The usage text, on the standard error stream.
static constexpr char usage_text[] =
    "USAGE is:\n"
    "\tTVLDEBUG [-OPTIONS] TVLFILE [PARMS]\n\n"
    "WHERE:\n"
    "\tOPTIONS are one or more of the following with no embedded spaces:\n"
    "\t\tm -- monochrome display (white characters on black background)\n"
    "\t\tf -- use scratch files for debugging not the original source\n"
    "\t\tb -- use bios video not direct writes to video memory\n"
    "\t\ti -- initialize all defined Talvane variables at startup\n"
    "\t\tq -- QUIET! do not sound the speaker on error/info messages\n"
    "\t\ts# - override default stack of 20K with # ( 20K <= # <= 64K )\n"
    "\t\t? -- display usage help (this message)\n\n"
    "\tTVLFILE is the TVL (Talvane Command Language) source file\n"
    "\t\tyou wish to debug\n\n"
    "\tPARMS are the values to pass into V1..V9\n\n";

void print_usage(FILE* out) {
    fputs(usage_text, out);
    fflush(out);
}

// The command-line parameters of the script: V0 gets the rest of the command tail exactly
// as typed, V1, V2, ... one argument each, and the variable after the last one the empty
// text. They are stored as typed, with no caret translation.
static const char* skip_blanks(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

static const char* skip_word(const char* p) {
    while (*p && *p != ' ' && *p != '\t') ++p;
    return p;
}

static void store(int number, const char* text) {
    size_t len = strlen(text);
    if (len > 4096) len = 4096;
    api_set_variable(text, static_cast<int16_t>(number), static_cast<int16_t>(len));
}

void pass_parameters() {
    const char* p = skip_blanks(command_tail);
    if (script_argument == 2) p = skip_blanks(skip_word(p));   // the option word
    p = skip_blanks(skip_word(p));
    store(0, p);
    int number = 1;
    for (int i = script_argument + 1; i < saved_argc && number < INT16_MAX; ++i) store(number++, saved_argv[i]);
    store(number, "");
}
