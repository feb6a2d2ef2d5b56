// The fixture of the variables, conditionals, breakpoints and search tests.
#include "tests/vars/vars_fixture.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/keyboard.h"
#include "tests/support/debugger_tables.h"
#include "tests/support/proc.h"

// These statics outlive a test, so SetUp resets the snapshots, the waits and the triggers.
static std::vector<std::string> g_screens;
static int g_waits_left = 0;

static KeyCode g_late_key = 0;

// The keyboard calls this for two reasons: a pending signal, which delivers the late key, or an
// empty queue, which counts as a wait.
static void on_empty_wait(const char* reason) {
    if (strcmp(reason, "no more keys") != 0) {
        // Clearing must come before the push, or it would drop the new key too.
        keyboard_clear();   // also forgets the pending signal
        keyboard_push(g_late_key);
        return;
    }
    // The snapshot comes before the count is tested, so the wait that throws is recorded as well.
    // With one wait allowed, the first returns and the second throws.
    g_screens.push_back(screen_text());
    if (g_waits_left-- > 0) return;
    throw KeysExhausted{};
}

void allow_empty_waits(int waits) { g_waits_left = waits; }

void type_after_discard(KeyCode key) {
    g_late_key = key;
    // The handler must be in place before the raise, since an uncaught SIGTERM ends the test
    // process.
    keyboard_catch_signals();
    raise(SIGTERM);
}
struct Trigger {
    std::string log_line;
    KeyCode key;   // 0: none
    bool fail;
};
static std::vector<Trigger> g_triggers;

// The fake emulator behind the gate, watched for the requests that type the next key.
static void watched_int21(Regs& regs, IntBuffer* buffer) {
    size_t before = fake.log.size();
    fake_int21(regs, buffer);
    // A call that logged nothing must not match the line left by an earlier request.
    if (fake.log.size() == before) return;
    for (size_t i = 0; i < g_triggers.size(); ++i) {
        if (g_triggers[i].log_line != fake.log.back()) continue;
        // The copy is needed because erase invalidates the element. Erasing makes the trigger fire
        // once.
        Trigger t = g_triggers[i];
        g_triggers.erase(g_triggers.begin() + static_cast<long>(i));
        // The fake has already handled the request; only its answer changes.
        if (t.fail) regs.ax = 1;
        if (t.key) type_after_discard(t.key);
        return;
    }
}

void type_after_request(const std::string& log_line, KeyCode key, bool fail) {
    g_triggers.push_back({log_line, key, fail});
}

const std::vector<std::string>& waited_screens() { return g_screens; }

std::string snapshot_row(size_t snapshot, int y) {
    if (snapshot >= g_screens.size()) return "";
    // Each row is followed by one separator character, so with 80 columns row 3 starts at 2 * 81 =
    // 162.
    return g_screens[snapshot].substr(static_cast<size_t>(y - 1) * (SCREEN_COLS + 1), SCREEN_COLS);
}

bool seen_on_screen(const std::string& text) {
    for (const std::string& s : g_screens)
        if (s.find(text) != std::string::npos) return true;
    return false;
}

int column_of(int y, const std::string& text) {
    size_t at = screen_row(y).find(text);
    return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

void VarsTest::SetUp() {
    DebuggerSession::SetUp();
    if (HasFatalFailure()) return;
    g_triggers.clear();
    int21_set_routine(watched_int21);
    g_screens.clear();
    g_waits_left = 0;
    keyboard_set_abort_hook(on_empty_wait);
    reserve_debugger_tables();
}

void VarsTest::TearDown() {
    // Closing the session may wait for keys, and a KeysExhausted thrown here would escape the
    // teardown.
    allow_empty_waits(1000);
    DebuggerSession::TearDown();
}

void VarsTest::open_script(const std::string& text, const std::string& name, int top) {
    std::string path = dir + "/" + name;
    write_file(path, text);
    FILE* f = fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string title = "MAIN " + path;
    open_window(title.c_str(), path.c_str(), f, 1, top, 80, 25, 1, 1);
    // This has to follow open_window, which makes the new window the current one.
    current_window().invoke_kind = 8;
    // Opening the window reads and writes nothing of the emulator's that the tests look at.
    fake.log.clear();
    fake.requests.clear();
}

void VarsTest::cursor_to(int32_t line, int16_t x) {
    ScriptWindow& w = current_window();
    w.cursor_y = static_cast<int16_t>(line - w.page_top + 2);
    w.cursor_x = x;
    w.cursor_line = line;
}
