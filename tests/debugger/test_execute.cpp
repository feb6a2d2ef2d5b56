// Command execution in the emulator: error texts, queued commands and their ERROR-CODE,
// ACCEPT's hand-over, FOREGROUND and the Shift-F6 single command.
#include <cstring>

#include "tests/debugger/debugger_fixture.h"

using Execute = DebuggerTest;

// Runs single commands through the debugger's execution functions and compares the fake emulator's
// log with the calls expected, mostly in exact order. The run_ functions take no arguments but
// read the shared line_buffer, so set_line has to come before each of them. A queued command is
// polled a limited number of times; then either its error code is fetched or the user is handed to
// the terminal. Tests that compare the whole log clear it after the set-up, whose own calls would
// otherwise be in it.
static void set_line(const char* text) {
    memset(line_buffer, 0, sizeof line_buffer);
    snprintf(line_buffer, sizeof line_buffer, "%s", text);
}

TEST(ErrorText, KnownAndUnknownCodes) {
    // Codes without a text of their own, among them 0 and negative ones, are shown as signed
    // numbers.
    struct { int16_t code; const char* text; } cases[] = {
        {1, "Transmit Error. CTS or DSR Required; If Modem Connection, No DCD Present."},
        {10, "Error -- Local File Does Not Exist."},
        {17, "Error -- User Requested Termination Of Command"},
        {162, "Error Detected While Executing Command."},
        {256, "Talvane Is Busy -- Command Line Or A Screen Is Up!"},
        {0, "Unknown Error Number 0 Detected."},
        {11, "Unknown Error Number 11 Detected."},
        {20, "Unknown Error Number 20 Detected."},
        {-1, "Unknown Error Number -1 Detected."},
    };
    for (auto& c : cases) {
        char out[80];
        api_error_text(c.code, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.code;
    }
}

TEST_F(Execute, QueuedCommandFinishingWithinThePollsReportsErrorCode) {
    prepare();
    fake.queue_polls = 100;   // pending on 100 polls, empty on the 101st
    fake_set_result("FGET", 10);
    // The error code is fetched by way of V1, so the script's own value must survive: V1 is read,
    // overwritten by LET, read again for the code and then set back. Without the last step a
    // queued command would change a script variable.
    fake.vars[1] = "keep me";
    fake.log.clear();
    set_line("FGET A.TXT B");
    EXPECT_EQ(run_queued_command(), 10);
    EXPECT_EQ(fake.vars[1], "keep me");
    EXPECT_EQ(command_mode_on, 1);
    std::vector<std::string> want = {"leave", "queue \"FGET A.TXT B\""};
    for (int i = 0; i < 100; ++i) want.push_back("pending 1");
    for (const char* s : {"pending 0", "enter", "get V1", "execute \"LET V1 = ERROR-CODE\"",
                          "get V1", "set V1 \"keep me\""})
        want.push_back(s);
    EXPECT_EQ(fake.log, want);
}

TEST_F(Execute, QueuedCommandOutlastingThePollsIsHandedOver) {
    prepare();
    // One poll more than the 101 that are made would already be enough. The result is then 0 and
    // not the 9 set above, since the command has not finished when the wait is given up.
    fake.queue_polls = 150;
    fake_set_result("XSEND", 9);
    set_line("XSEND F");
    EXPECT_EQ(run_queued_command(), 0);
    EXPECT_EQ(command_mode_on, 0);
    int background = fake_log_index("queue \"BACKGROUND\"");
    ASSERT_GE(background, 0);
    // The first "pending 1" is one of 101 in a row, so BACKGROUND stands exactly 101 entries after
    // it.
    EXPECT_EQ(background, fake_log_index("pending 1") + 101);
    EXPECT_EQ(fake_log_index("foreground_for_queue"), background + 1);
    EXPECT_EQ(fake.log.back(), "pending 0");
    EXPECT_FALSE(fake_logged("execute \"LET V1 = ERROR-CODE\""));
}

// Polls answered with -1 (the emulator went away) end the wait instead of hanging on it.
TEST_F(Execute, VanishedEmulatorEndsTheQueueWait) {
    prepare();
    fake.absent = true;
    set_line("FSEND X");
    EXPECT_EQ(run_queued_command(), 0);
}

TEST_F(Execute, AcceptHandsOverWithForegroundOnly) {
    prepare();
    fake.queue_polls = 150;
    set_line("ACCEPT 'Name?' V3");
    EXPECT_EQ(run_accept(), 0);
    EXPECT_TRUE(fake_logged("foreground"));
    EXPECT_FALSE(fake_logged("foreground_for_queue"));
    // queue_hand_over is a shared pointer that ACCEPT changes for its own wait. It must point to
    // the usual function again afterwards, or later queued commands would be handed over the wrong
    // way.
    EXPECT_EQ(queue_hand_over, api_foreground_for_queue);
}

TEST_F(Execute, ForegroundVisitsTheTerminal) {
    prepare();
    fake.log.clear();
    set_line("FOREGROUND");
    EXPECT_EQ(run_foreground(), 0);
    // The hot key is ALT-T just for the visit, and the connection is ended and set up anew on
    // return.
    std::vector<std::string> want = {"execute \"SET HOT-KEY ALT-T\"", "foreground", "terminate",
                                     "initialize", "enter", "execute \"SET HOT-KEY NONE\""};
    EXPECT_EQ(fake.log, want);
}

TEST_F(Execute, BusyEmulatorAfterTheTerminalSendsTheUserBack) {
    prepare();
    fake.log.clear();
    fake.busy = 1;
    switch_to_terminal();
    std::vector<std::string> want = {"execute \"SET HOT-KEY ALT-T\"", "foreground", "terminate",
                                     "initialize", "enter", "foreground", "terminate",
                                     "initialize", "enter", "enter",
                                     "execute \"SET HOT-KEY NONE\""};
    // A busy emulator costs a second round of foreground, terminate and initialize. The hot key is
    // set once before both rounds and withdrawn once after them.
    EXPECT_EQ(fake.log, want);
}

TEST_F(Execute, HardReset) {
    prepare();
    fake.log.clear();
    // Starting from 0 shows that hard_reset itself turns command mode on again.
    command_mode_on = 0;
    hard_reset();
    std::vector<std::string> want = {"terminate", "hard_reset", "initialize", "enter"};
    EXPECT_EQ(fake.log, want);
    EXPECT_EQ(command_mode_on, 1);
}

// Shift-F6 with typed commands runs in a terminal (test_terminal.cpp); here the prompt is
// answered with Esc, which executes nothing.
TEST_F(Execute, SingleCommandCancelledDoesNothing) {
    open_main(script("SET A 1\n"));
    fake.log.clear();
    run_single_command();
    EXPECT_TRUE(box_shown("Enter The Talvane Command To Be Executed"));
    EXPECT_TRUE(fake.log.empty());
}
