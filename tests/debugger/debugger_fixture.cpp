// The in-process fixture of the engine tests.
#include "tests/debugger/debugger_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "tests/support/debugger_tables.h"

// Filled by record_wait in the order of the waits. It is global and outlives a test, so SetUp
// empties it.
std::vector<std::string> waits;

bool box_shown(const std::string& text) {
    for (const std::string& w : waits)
        if (w.find(text) != std::string::npos) return true;
    return false;
}

// While this is -1, echo does nothing, so record_wait can call it on each wait whether or not a
// test asked for output.
static int echo_fd = -1;

static void echo(const std::string& text) {
    // One failed write turns the echo off for the rest of the process.
    if (echo_fd >= 0 && write(echo_fd, text.data(), text.size()) < 0) echo_fd = -1;
}

static void print_at_exit() {
    for (const std::string& line : fake.log) echo("log: " + line + "\n");
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) echo(std::string("cwd: ") + cwd + "\n");
}

void echo_to_stderr() {
    // The duplicate keeps pointing at the original standard error even if descriptor 2 is
    // redirected or closed later.
    echo_fd = dup(2);
    atexit(print_at_exit);
}

static void record_wait(const char*) {
    waits.push_back(screen_text());
    for (int y = 8; y <= 14; ++y) echo("box: " + screen_row(y) + "\n");
}

void DebuggerTest::SetUp() {
    DebuggerSession::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so it has to be looked
    // for here before its state is used.
    if (HasFatalFailure()) return;
    waits.clear();
    opt_quiet = 1;
    keyboard_set_abort_hook(record_wait);
    snprintf(start_directory, sizeof start_directory, "%s", dir.c_str());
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
    // A test that has called prepare itself, or has a window open already, keeps that state.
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
    // Set only after open_window, when current_window() is the new window; the caller's top was
    // read before that, to place this one a row lower.
    current_window().invoke_kind = kind;
}
