// The shared base of the debugger's in-process fixtures.
#include "tests/support/debugger_session.h"

#include <filesystem>
#include <system_error>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "tests/support/debugger_tables.h"
#include "tests/support/proc.h"

std::string screen_row(int y) {
    char text[SCREEN_COLS + 1];
    con_row_text(y, text);
    // The explicit length keeps the row at full width even if a cell holds character 0.
    return std::string(text, SCREEN_COLS);
}

std::string screen_text() {
    std::string s;
    for (int y = 1; y <= SCREEN_ROWS; ++y) s += screen_row(y) + "\n";
    return s;
}

void DebuggerSession::SetUp() {
    platform_reset_state();
    console_reset_state();
    fake_install();
    api_reset_state();
    debugger_reset_state();
    char error[200];
    // A failure here leaves SetUp at once with `dir` still empty; TearDown runs all the same.
    ASSERT_TRUE(console_open(CONSOLE_HEADLESS, error, sizeof error)) << error;
    keyboard_clear();
    keyboard_set_shift_state(0);
    dir = make_temp_dir();
}

void DebuggerSession::TearDown() {
    if (message_box.saved_cells) close_message_box();
    // This also closes the windows still open, so it runs while the console is still there.
    release_debugger_tables();
    if (trace_file) fclose(trace_file);
    trace_file = nullptr;
    after_discard_hook = nullptr;
    keyboard_set_abort_hook(nullptr);
    console_close();
    keyboard_clear();
    fake_uninstall();
    // With an error code remove_all reports failure instead of throwing; it stays clear when `dir`
    // is empty and nothing is removed.
    std::error_code failed;
    if (!dir.empty()) std::filesystem::remove_all(dir, failed);
    if (failed) ADD_FAILURE() << "cannot remove " << dir << ": " << failed.message();
}
