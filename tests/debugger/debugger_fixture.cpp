// The in-process fixture of the engine tests.
#include "tests/debugger/debugger_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "tests/support/debugger_tables.h"

std::vector<std::string> waits;

bool box_shown(const std::string& text) {
    for (const std::string& w : waits)
        if (w.find(text) != std::string::npos) return true;
    return false;
}

static int echo_fd = -1;

static void echo(const std::string& text) {
    if (echo_fd >= 0 && write(echo_fd, text.data(), text.size()) < 0) echo_fd = -1;
}

static void print_at_exit() {
    for (const std::string& line : fake.log) echo("log: " + line + "\n");
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) echo(std::string("cwd: ") + cwd + "\n");
}

void echo_to_stderr() {
    echo_fd = dup(2);
    atexit(print_at_exit);
}

static void record_wait(const char*) {
    std::string rows;
    for (int y = 1; y <= SCREEN_ROWS; ++y) {
        char row[SCREEN_COLS + 1];
        con_row_text(y, row);
        rows += row;
        rows += '\n';
    }
    waits.push_back(rows);
    for (int y = 8; y <= 14; ++y) {
        char row[SCREEN_COLS + 1];
        con_row_text(y, row);
        echo(std::string("box: ") + row + "\n");
    }
}

void DebuggerTest::SetUp() {
    fake_install();
    api_reset_state();
    waits.clear();
    opt_monochrome = opt_scratch = opt_bios_video = opt_init_vars = opt_quiet = opt_trace = 0;
    opt_quiet = 1;
    command_mode_on = 0;
    saved_hot_key[0] = '\0';
    memset(version_block, 0, sizeof version_block);
    nesting_level = -1;
    run_mode = quiet_mode = suppress_redraw = 0;
    continue_count = 0;
    queue_hand_over = api_foreground_for_queue;
    command_tail[0] = '\0';
    saved_argc = 0;
    saved_argv = nullptr;
    script_argument = 1;
    trace_file = nullptr;
    for (int s = 0; s < BREAKPOINT_SLOTS; ++s) clear_breakpoint_slot(s);
    char error[200];
    ASSERT_TRUE(console_open(CONSOLE_HEADLESS, error, sizeof error)) << error;
    keyboard_clear();
    keyboard_set_abort_hook(record_wait);
    dir = make_temp_dir();
    snprintf(start_directory, sizeof start_directory, "%s", dir.c_str());
}

void DebuggerTest::TearDown() {
    release_debugger_tables();
    if (trace_file) fclose(trace_file);
    trace_file = nullptr;
    keyboard_set_abort_hook(nullptr);
    console_close();
    fake_uninstall();
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
}

void DebuggerTest::prepare() {
    release_debugger_tables();   // the emulator setup reserves its own
    prepare_emulator();
}

std::string DebuggerTest::script(const std::string& text, const std::string& name) {
    std::string path = dir + "/" + name;
    write_file(path, text);
    return path;
}

void DebuggerTest::open_main(const std::string& path) {
    if (!windows) prepare();
    char found[PATH_MAX_DOS];
    FILE* f = open_script(path.c_str(), found);
    ASSERT_NE(f, nullptr) << path;
    char title[200];
    make_title("MAIN ", found, title, sizeof title);
    open_window(title, found, f, 1, 1, 80, 25, 1, 0);
}

void DebuggerTest::open_nested(const std::string& path, int16_t kind) {
    char found[PATH_MAX_DOS];
    FILE* f = open_script(path.c_str(), found);
    ASSERT_NE(f, nullptr) << path;
    open_window("IMPLICIT INVOKE X", found, f, 1, current_window().top + 1, 80, 25, 1, 0);
    current_window().invoke_kind = kind;
}
