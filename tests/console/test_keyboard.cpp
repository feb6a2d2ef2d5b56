// The headless keyboard: pushed keys come back in order with their no_scan, key_waiting
// leaves them queued, an empty queue ends through the abort hook, signals are pending.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <stdexcept>
#include <string>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/speaker.h"

namespace {

struct Aborted : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void throwing_hook(const char* reason) { throw Aborted(reason); }

struct Keyboard : ::testing::Test {
    void SetUp() override {
        char err[64];
        ASSERT_TRUE(console_open(CONSOLE_HEADLESS, err, sizeof err));
        keyboard_clear();
        keyboard_set_abort_hook(throwing_hook);
    }
    void TearDown() override {
        keyboard_clear();
        keyboard_set_abort_hook(nullptr);
        console_close();
    }
};

TEST_F(Keyboard, PushedKeysComeBackInOrder) {
    keyboard_push(KEY_F1);
    keyboard_push(130, 1);
    keyboard_push_text("ok");
    EXPECT_EQ(keyboard_pending_count(), 4);
    EXPECT_EQ(key_waiting(), 1);
    EXPECT_EQ(keyboard_pending_count(), 4);  // waiting does not take it
    KeyCode code = 0;
    EXPECT_EQ(read_key(&code), 0);
    EXPECT_EQ(code, KEY_F1);
    EXPECT_EQ(read_key(&code), 1);
    EXPECT_EQ(code, 130);
    read_key(&code);
    EXPECT_EQ(code, 'o');
    discard_pending_keys();
    EXPECT_EQ(key_waiting(), 0);
    EXPECT_EQ(probe_enhanced_keyboard(), 1);
}

TEST_F(Keyboard, EmptyQueueAbortsThroughTheHook) {
    KeyCode code = 0;
    try {
        read_key(&code);
        FAIL() << "read_key returned";
    } catch (const Aborted& e) {
        EXPECT_STREQ(e.what(), "no more keys");
    }
    // A hook that returns: read_key answers Esc rather than hang.
    keyboard_set_abort_hook([](const char*) {});
    EXPECT_EQ(read_key(&code), 0);
    EXPECT_EQ(code, KEY_ESC);
}

// Without a hook the process ends at once with status 1: the reason on standard error, and
// what the program had written to its streams still reaches them.
TEST_F(Keyboard, WithoutAHookTheWaitEndsTheProcessWithItsStreamsFlushed) {
    char path[] = "/tmp/tvl-keyboard-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EXIT(
        {
            keyboard_set_abort_hook(nullptr);
            if (!freopen(path, "w", stdout)) _exit(9);
            fputs("written before the wait", stdout);
            KeyCode code = 0;
            read_key(&code);
            _exit(8);
        },
        ::testing::ExitedWithCode(1), "^no more keys\n$");
    FILE* f = fopen(path, "r");
    ASSERT_NE(f, nullptr);
    char text[64] = {};
    EXPECT_NE(fgets(text, sizeof text, f), nullptr);
    fclose(f);
    unlink(path);
    EXPECT_STREQ(text, "written before the wait");
}

TEST_F(Keyboard, ShiftStateAsSet) {
    EXPECT_EQ(shift_state(), 0);
    keyboard_set_shift_state(4);
    EXPECT_EQ(shift_state() & 4, 4);
    keyboard_clear();
    EXPECT_EQ(shift_state(), 0);
}

TEST_F(Keyboard, TerminationSignalsArePendingAndStopTheWait) {
    keyboard_catch_signals();
    keyboard_push('a');
    raise(SIGTERM);  // recorded, not fatal
    EXPECT_EQ(keyboard_pending_signal(), SIGTERM);
    try {
        key_waiting();
        FAIL() << "key_waiting returned";
    } catch (const Aborted& e) {
        EXPECT_NE(std::string(e.what()).find("SIGTERM"), std::string::npos);
    }
    KeyCode code;
    EXPECT_THROW(read_key(&code), Aborted);
    keyboard_clear();  // forgets the signal too
    EXPECT_EQ(keyboard_pending_signal(), 0);
    signal(SIGTERM, SIG_DFL);
}

// A hook that deals with the cause and returns: the wait goes on with what it queued.
TEST_F(Keyboard, AHookThatClearsTheSignalLetsTheWaitGoOn) {
    keyboard_catch_signals();
    keyboard_set_abort_hook([](const char*) {
        keyboard_clear();
        keyboard_push(KEY_F7);
    });
    raise(SIGHUP);
    KeyCode code = 0;
    EXPECT_EQ(read_key(&code), 0);
    EXPECT_EQ(code, KEY_F7);
    // One that leaves the signal pending gets Esc instead of a hang.
    keyboard_set_abort_hook([](const char*) {});
    raise(SIGHUP);
    keyboard_push('x');
    EXPECT_EQ(key_waiting(), 0);
    read_key(&code);
    EXPECT_EQ(code, KEY_ESC);
    signal(SIGHUP, SIG_DFL);
}

TEST(Speaker, CountsEveryBeepHeadless) {
    int before = speaker_beep_count();
    speaker_beep();
    speaker_beep();
    EXPECT_EQ(speaker_beep_count(), before + 2);
}

}  // namespace
