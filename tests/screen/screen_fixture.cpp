// The fixture of the screen tests.
#include "tests/screen/screen_fixture.h"

#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/keyboard.h"
#include "platform/speaker.h"
#include "tests/support/debugger_tables.h"
#include "tests/support/proc.h"

// Feeds typed keys to the debugger under test and records what the screen shows when it runs out
// of them. Tests queue groups of keys; feed_next, called through after_discard_hook, hands over
// one group at a time, and on_empty_wait takes a snapshot whenever a wait finds no key.
// watched_int21 wraps the fake emulator to act at the moment a command executes. The hooks are
// plain functions, so their state lives in file statics that SetUp must reset for each test.
static std::deque<std::vector<TypedKey>> g_typed;
static std::vector<Snapshot> g_snapshots;
static int g_waits_left = 0;
static std::string g_trigger;
static KeyCode g_trigger_key = 0;
static bool g_record = false;
static std::vector<std::string> g_execute_screens;

// The next group once the keys before it are read (only pasted text outlives a key wait).
static void feed_next() {
    // A group is held back while earlier keys are unread, so one discard cannot release two
    // groups.
    if (g_typed.empty() || keyboard_pending_count() > 0) return;
    for (const TypedKey& k : g_typed.front()) {
        keyboard_set_shift_state(k.shift);
        if (k.pasted) {
            const char ch[2] = {static_cast<char>(k.code), '\0'};
            keyboard_push_paste(ch);
        } else {
            keyboard_push(k.code, k.no_scan);
        }
    }
    g_typed.pop_front();
}

static void on_empty_wait(const char*) {
    Snapshot s;
    for (int y = 1; y <= SCREEN_ROWS; ++y) s.rows.push_back(row(y));
    cursor_abs(&s.cursor_x, &s.cursor_y);
    s.shape = con_get_cursor_shape();
    g_snapshots.push_back(s);
    // The allowance counts waits that return: with 0 the first empty wait throws, with 2 the third
    // does. The snapshot is already stored in either case.
    if (g_waits_left-- > 0) return;
    throw KeysExhausted{};
}

static void watched_int21(Regs& regs, IntBuffer* buffer) {
    fake_int21(regs, buffer);
    if (fake.log.empty()) return;
    const std::string& last = fake.log.back();
    if (g_record && last.rfind("execute \"", 0) == 0) g_execute_screens.push_back(screen_text());
    if (g_trigger.empty()) return;
    if (last.rfind("execute \"" + g_trigger, 0) == 0) {
        keyboard_push(g_trigger_key);
        // Disarmed after the first match, so the key is pushed only once.
        g_trigger.clear();
    }
}

const std::vector<Snapshot>& snapshots() { return g_snapshots; }
const std::vector<std::string>& execute_screens() { return g_execute_screens; }

uint8_t attr_at(int x, int y) { return con_cell(x, y).attr; }
uint8_t char_at(int x, int y) { return con_cell(x, y).ch; }
void cursor_abs(int* x, int* y) { con_cursor_abs(x, y); }

std::vector<Cell> whole_screen() {
    std::vector<Cell> cells;
    for (int y = 1; y <= SCREEN_ROWS; ++y)
        for (int x = 1; x <= SCREEN_COLS; ++x) cells.push_back(con_cell(x, y));
    return cells;
}

std::vector<std::string> executed() {
    std::vector<std::string> out;
    // Strips the 9 characters of execute and its opening quote, and the closing quote: an entry of
    // 14 characters holding "CMD " yields 14 - 10 = 4.
    for (const std::string& l : fake_log_matching("execute \""))
        out.push_back(l.substr(9, l.size() - 10));
    return out;
}

void ScreenTest::SetUp() {
    DebuggerSession::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it must be tested here
    // before going on.
    if (HasFatalFailure()) return;
    int21_set_routine(watched_int21);
    g_typed.clear();
    g_snapshots.clear();
    g_waits_left = 0;
    g_trigger.clear();
    g_record = false;
    g_execute_screens.clear();
    keyboard_set_abort_hook(on_empty_wait);
    after_discard_hook = feed_next;
    reserve_debugger_tables();
    mark_beeps();
}

void ScreenTest::TearDown() {
    // Closing the session may wait for keys; the large allowance keeps on_empty_wait from throwing
    // during the cleanup.
    g_waits_left = 1000;
    g_typed.clear();
    DebuggerSession::TearDown();
}

void ScreenTest::open(const std::string& text, const std::string& title, int top,
                      const std::string& name) {
    std::string path = dir + "/" + name;
    write_file(path, text);
    FILE* f = fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr) << path;
    open_window(title.c_str(), path.c_str(), f, 1, top, 80, 25, 1, 1);
    current_window().invoke_kind = 8;
    // Opening the window may log calls or beep, so both records start afresh for what the test
    // does next.
    fake.log.clear();
    mark_beeps();
}

std::string ScreenTest::numbered(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += "LET V1 = " + std::to_string(i) + "\n";
    return s;
}

void ScreenTest::type(const std::vector<TypedKey>& keys) {
    // Each key becomes a group of its own, released only after the one before it is read;
    // type_group releases its keys together.
    for (const TypedKey& k : keys) g_typed.push_back({k});
}

void ScreenTest::type_group(const std::vector<TypedKey>& group) { g_typed.push_back(group); }

int16_t ScreenTest::press(KeyCode key) {
    type({{key}});
    return process_key();
}

void ScreenTest::allow_empty_waits(int n) { g_waits_left = n; }

void ScreenTest::key_after_command(const std::string& prefix, KeyCode key) {
    g_trigger = prefix;
    g_trigger_key = key;
}

void ScreenTest::record_screens_at_execute() { g_record = true; }

void ScreenTest::mark_beeps() { beep_mark = speaker_beep_count(); }
// The speaker's count is never reset here, so the result is the difference from the mark.
int ScreenTest::beeps_since_mark() { return speaker_beep_count() - beep_mark; }
