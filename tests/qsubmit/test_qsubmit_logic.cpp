// QSUBMIT's decisions against the in-process emulator: the command line, the two methods,
// their messages and exit statuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "api/api.h"
#include "qsubmit/qsubmit.h"
#include "tests/support/fake_emulator.h"

namespace {

// Calls QSUBMIT's functions directly, with a fake emulator in the same process whose settings and
// log take the place of a socket and journal. The parser is tested alone from a table; parse puts
// a program name in front because qsubmit_parse expects a whole argv. The QsubmitRun tests set
// fields of the shared fake, send a command through submit, and then compare status, captured
// output and the logged calls. Where a case installs a new fake, its settings must follow
// fake_install.
QsubmitParse parse(std::vector<std::string> args, QsubmitRequest* r) {
    std::vector<const char*> argv = {"qsubmit"};
    for (auto& a : args) argv.push_back(a.c_str());
    return qsubmit_parse(static_cast<int>(argv.size()), argv.data(), r);
}

TEST(QsubmitParse, MethodSwitchAndCommandText) {
    struct Case {
        std::vector<std::string> args;
        QsubmitParse result;
        char method;
        // Null where only the length matters: 254 + 1 = 255 fits, and 200 + 1 + 53 + 1 = 255 fits
        // too, while a 54-character second argument makes 256 and is refused.
        const char* command;
    } cases[] = {
        {{}, QSUBMIT_USAGE, 0, ""},
        {{"/Q"}, QSUBMIT_USAGE, 0, ""},
        {{"/X", "cmd"}, QSUBMIT_USAGE, 0, ""},
        {{"/", "cmd"}, QSUBMIT_USAGE, 0, ""},
        {{"SEND", "A"}, QSUBMIT_OK, 'I', "SEND A "},
        {{"/q", "LET", "V1", "=", "1"}, QSUBMIT_OK, 'Q', "LET V1 = 1 "},
        {{"/Queue", "X"}, QSUBMIT_OK, 'Q', "X "},
        {{"/i", "X"}, QSUBMIT_OK, 'I', "X "},
        {{"A/B", "/Q"}, QSUBMIT_OK, 'I', "A/B /Q "},
        {{"TRANSMIT", "'a b'"}, QSUBMIT_OK, 'I', "TRANSMIT 'a b' "},
        {{""}, QSUBMIT_OK, 'I', " "},
        {{std::string(254, 'x')}, QSUBMIT_OK, 'I', nullptr},   // 255 with its blank: fits
        {{std::string(255, 'x')}, QSUBMIT_TOO_LONG, 0, ""},
        {{std::string(200, 'x'), std::string(53, 'y')}, QSUBMIT_OK, 'I', nullptr},
        {{std::string(200, 'x'), std::string(54, 'y')}, QSUBMIT_TOO_LONG, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args).substr(0, 60));
        QsubmitRequest r;
        ASSERT_EQ(parse(c.args, &r), c.result);
        // A refused parse is judged by its result alone; the method and command columns are not
        // compared.
        if (c.result != QSUBMIT_OK) continue;
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.length, strlen(r.command));
        if (c.command) EXPECT_STREQ(r.command, c.command);
        else EXPECT_EQ(r.length, 255u);
    }
}

// The fake and the API state are shared by the tests, so both are renewed around each one and
// nothing carries over.
struct QsubmitRun : ::testing::Test {
    void SetUp() override {
        fake_install();
        api_reset_state();
    }
    void TearDown() override {
        fake_uninstall();
        api_reset_state();
    }
    // Runs one method on `command` and returns the status; `out` gets what it printed.
    int submit(char method, const char* command, std::string* out) {
        QsubmitRequest r;
        // The command goes in as one argument, so "CMD" reaches the emulator as "CMD " with the
        // parser's blank.
        std::vector<std::string> args = {std::string("/") + method, command};
        EXPECT_EQ(parse(args, &r), QSUBMIT_OK);
        testing::internal::CaptureStdout();
        // The method runs only if the check succeeds; otherwise the check has printed its message
        // and the status is the serious one, 255.
        int status = qsubmit_check_emulator()
                         ? (method == 'Q' ? qsubmit_queued(r) : qsubmit_immediate(r))
                         : QSUBMIT_SERIOUS;
        // Text still in the stdio buffer would be missing from the capture.
        fflush(stdout);
        *out = testing::internal::GetCapturedStdout();
        return status;
    }
};

TEST_F(QsubmitRun, ImmediateStatusIsTheErrorCode) {
    struct Case {
        int16_t code;
        // The low byte of the code, except that a nonzero code whose low byte is 0 gives 255: 300
        // - 256 = 44, but 256 and 512 would both give 0.
        int status;
        const char* message;
    } cases[] = {
        {0, 0, ""},
        {3, 3, "Error (3) performing command."},
        {160, 160, "Error (160) performing command."},
        // Only the low 8 bits survive an exit: a failure must not read as success.
        {256, 255, "Error (256) performing command."},
        {512, 255, "Error (512) performing command."},
        {300, 44, "Error (300) performing command."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        fake_install();
        api_reset_state();
        fake_set_result("CMD", c.code);
        std::string out;
        EXPECT_EQ(submit('I', "CMD", &out), c.status);
        EXPECT_EQ(out, c.message);
        EXPECT_TRUE(fake_logged("execute \"CMD \""));
        // Command mode has to be left after a failed command too, not just after code 0.
        EXPECT_TRUE(fake_logged("leave"));
        EXPECT_FALSE(fake.command_mode);
    }
}

TEST_F(QsubmitRun, ImmediateWhileBusyNeverLeavesCommandMode) {
    fake.busy = 1;
    std::string out;
    EXPECT_EQ(submit('I', "CMD", &out), 255);
    EXPECT_EQ(out, "Talvane busy or not in terminal mode.\n");
    // Entry was refused, so there is no command mode of its own to leave.
    EXPECT_FALSE(fake_logged("leave"));
    EXPECT_TRUE(fake_log_matching("execute").empty());
}

TEST_F(QsubmitRun, QueuedOutcomes) {
    struct Case {
        const char* name;
        int pending_before;   // polls of 1Bh that answer "pending"
        bool refuse;
        int capacity;
        int status;
        const char* message;
    } cases[] = {
        {"empty queue", 0, false, 1024, 0, ""},
        {"behind another", 1, false, 1024, 1, "Command placed at end of queue.\n"},
        // "LET V1 " is 7 characters: 8 bytes or fewer free means full.
        {"refused, length + 1 free", 0, true, 8, 255, "Queue Full\n"},
        {"refused, less free", 0, true, 3, 255, "Queue Full\n"},
        {"refused, more free", 0, true, 9, 255, "Error queuing command.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_install();
        api_reset_state();
        fake.pending_left = c.pending_before;
        fake.queue_refuse = c.refuse;
        fake.queue_capacity = c.capacity;
        std::string out;
        EXPECT_EQ(submit('Q', "LET V1", &out), c.status);
        EXPECT_EQ(out, c.message);
        EXPECT_TRUE(fake_logged("queue \"LET V1 \""));
        // Once queued, the command could itself count as pending, and even an empty queue would
        // then look occupied.
        EXPECT_LT(fake_log_index(c.pending_before ? "pending 1" : "pending 0"),
                  fake_log_index("queue \"LET V1 \"")) << "pending is read before queuing";
        EXPECT_TRUE(fake_log_matching("enter").empty()) << "no command mode for the queue";
    }
}

TEST_F(QsubmitRun, EmulatorCheckMessages) {
    std::string out;
    fake.absent = true;
    EXPECT_EQ(submit('I', "X", &out), 255);
    EXPECT_EQ(out, "     <<<<No Talvane Present in Background>>>>\n");

    // A fresh fake clears absent, so the version result alone decides the second message.
    fake_install();
    api_reset_state();
    fake.version_result = 1;
    EXPECT_EQ(submit('I', "X", &out), 255);
    EXPECT_EQ(out, "<<<<Please restart Talvane with /W switch for API support>>>>\n");
    EXPECT_TRUE(fake_log_matching("execute").empty());
}

}  // namespace
