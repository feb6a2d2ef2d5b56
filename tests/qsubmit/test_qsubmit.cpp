// QSUBMIT end to end: the program against a real talvane on a private socket.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/wire.h"
#include "tests/qsubmit/usage_text.h"
#include "tests/support/proc.h"

namespace {

// Compared as a whole, so the five leading blanks and the single line end are part of what is
// checked.
const std::string ABSENT = "     <<<<No Talvane Present in Background>>>>\n";

// Each element of `args` becomes one argument of its own, so a test can pass an empty argument or
// one with blanks and quotes inside.
ProcResult qsubmit(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> argv = {bin_path("qsubmit")};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, env);
}

// The journal line may land just after the client has its answer: wait for it.
bool journal_has(const Emulator& emu, const std::string& text) {
    // A line that never comes costs the full ten seconds. Checks that a line is absent therefore
    // read the journal once with read_journal() instead of calling this.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (emu.read_journal().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Returns a connected descriptor that the caller must close, or -1 with nothing left open.
int connect_to(const std::string& path) {
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return s;
    close(s);
    return -1;
}

// Another client that takes command mode and keeps it while the connection stays open.
int hold_command_mode(const std::string& path) {
    int s = connect_to(path);
    if (s < 0) return -1;
    // The frame is static and keeps the last answer, so the next line clears it before each
    // request.
    static WireFrame f;
    f = WireFrame{};
    f.regs.ax = 0x2A52;
    f.regs.cx = 0x0005;
    f.regs.bp = API_SIGNATURE;
    // The answer overwrites the request in the same frame. AX still holds 0x2A52 until wire_recv
    // has succeeded, so the test for 0 must come last.
    if (!wire_send(s, f, -1) || !wire_recv(s, &f, nullptr, 10000) || f.regs.ax != 0) {
        close(s);
        return -1;
    }
    // Left open on purpose: the caller ends the hold by closing it.
    return s;
}

std::vector<std::string> no_emulator_env() {
    static std::string dir = make_temp_dir();
    return {"TALVANE_SOCKET=" + dir + "/nobody.sock"};
}

// The three cases are no arguments, a method without a command, and an unknown method. Each runs
// with and without an emulator; the outputs differ only by the ABSENT line after the usage text,
// and the status is 255 both times.
TEST(QsubmitE2E, UsageIsFollowedByTheEmulatorCheck) {
    Emulator emu;
    ASSERT_TRUE(emu.start());
    const std::vector<std::vector<std::string>> usages = {{}, {"/Q"}, {"/X", "cmd"}};
    for (const auto& args : usages) {
        SCOPED_TRACE(testing::PrintToString(args));
        ProcResult with = qsubmit(args, emu.env());
        EXPECT_EQ(with.status, 255);
        EXPECT_EQ(with.out, QSUBMIT_USAGE_TEXT);
        ProcResult without = qsubmit(args, no_emulator_env());
        EXPECT_EQ(without.status, 255);
        EXPECT_EQ(without.out, std::string(QSUBMIT_USAGE_TEXT) + ABSENT);
    }
    EXPECT_EQ(emu.read_journal().find("api_execute"), std::string::npos);
}

TEST(QsubmitE2E, AbsentEmulator) {
    ProcResult r = qsubmit({"LET", "V1", "=", "1"}, no_emulator_env());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, ABSENT);
}

TEST(QsubmitE2E, EmulatorWithoutApiService) {
    Emulator emu;
    ASSERT_TRUE(emu.start({}));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int s;
    // Retries until the socket accepts. If QSUBMIT ran before that, it could report an absent
    // emulator instead of the missing /W.
    while ((s = connect_to(emu.socket)) < 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(s, 0) << "the emulator answers probes even without /W";
    close(s);
    ProcResult r = qsubmit({"SET", "HOT-KEY", "NONE"}, emu.env());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "<<<<Please restart Talvane with /W switch for API support>>>>\n");
    EXPECT_EQ(emu.read_journal().find("api_execute"), std::string::npos);
}

// The journal shows a blank after every argument, the last one included, hence the blank before
// the closing quote. The method word is not part of the text, and leaving it out gives the
// immediate method too.
TEST(QsubmitE2E, ImmediateCommandsRunWithTheirText) {
    Emulator emu;
    ASSERT_TRUE(emu.start());
    struct Case {
        std::vector<std::string> args;
        const char* journal;
    } cases[] = {
        {{"SET", "HOT-KEY", "NONE"}, "api_execute \"SET HOT-KEY NONE \" -> 0"},
        {{"/i", "LET", "V1", "=", "1"}, "api_execute \"LET V1 = 1 \" -> 0"},
        {{"/Immediate", "LET V2 = 'a b'"}, "api_execute \"LET V2 = 'a b' \" -> 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.journal);
        ProcResult r = qsubmit(c.args, emu.env());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(journal_has(emu, c.journal));
    }
    EXPECT_TRUE(journal_has(emu, "api_leave_command_mode"));
}

TEST(QsubmitE2E, ImmediateErrorCodeIsTheStatus) {
    Emulator emu;
    ASSERT_TRUE(emu.start());
    ProcResult r = qsubmit({"NOSUCHCOMMAND", "X"}, emu.env());
    EXPECT_EQ(r.status, 160);
    EXPECT_EQ(r.out, "Error (160) performing command.");
    EXPECT_TRUE(journal_has(emu, "api_execute \"NOSUCHCOMMAND X \" -> 160"));
}

// The emulator killed while the command runs: the line was not served, which is its failure.
TEST(QsubmitE2E, EmulatorKilledDuringTheCommand) {
    Emulator emu;
    ASSERT_TRUE(emu.start());
    ProcResult r{};
    // The thread writes `r`, so it is read only after join().
    std::thread run([&] { r = qsubmit({"WAIT", "0:0:10"}, emu.env()); });
    bool began = journal_has(emu, "api_enter_command_mode");
    // The journal line shows only that command mode was entered. The pause lets the WAIT get under
    // way, and its ten seconds leave ample room for the kill to land inside it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(emu.pid, SIGKILL);
    run.join();
    // Asserted only after the join: a failed ASSERT returns from the test, and destroying a thread
    // still joinable would end the whole test program.
    ASSERT_TRUE(began);
    // An exit status keeps only the low eight bits, so -1 is seen as 255.
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "Error (-1) performing command.");
}

TEST(QsubmitE2E, ImmediateWhileAnotherClientHoldsCommandMode) {
    Emulator emu;
    ASSERT_TRUE(emu.start());
    int holder = hold_command_mode(emu.socket);
    ASSERT_GE(holder, 0);
    ProcResult r = qsubmit({"LET", "V1", "=", "1"}, emu.env());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "Talvane busy or not in terminal mode.\n");
    // The holder must stay open until QSUBMIT has ended, or command mode would be free again.
    close(holder);
    EXPECT_EQ(emu.read_journal().find("api_execute"), std::string::npos);
}

// The three-second WAIT is still running when the second command arrives. The status tells the
// cases apart, 0 for an empty queue and 1 for a place behind another command, while the journal
// shows 0 for both.
TEST(QsubmitE2E, QueuedIntoEmptyQueueThenBehindARunningCommand) {
    Emulator emu;
    ASSERT_TRUE(emu.start());
    ProcResult first = qsubmit({"/Q", "WAIT", "0:0:3"}, emu.env());
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out, "");
    ProcResult second = qsubmit({"/q", "LET", "V1", "=", "1"}, emu.env());
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out, "Command placed at end of queue.\n");
    EXPECT_TRUE(journal_has(emu, "api_queue_command \"WAIT 0:0:3 \" -> 0"));
    EXPECT_TRUE(journal_has(emu, "api_queue_command \"LET V1 = 1 \" -> 0"));
    EXPECT_EQ(emu.read_journal().find("api_enter_command_mode"), std::string::npos);
}

TEST(QsubmitE2E, QueueRefusals) {
    Emulator emu;
    ASSERT_TRUE(emu.start({"/W", "--queue-bytes", "16"}));
    ASSERT_EQ(qsubmit({"/Q", "WAIT", "0:0:3"}, emu.env()).status, 0);  // 12 of 16 bytes
    // This text also needs 12 bytes, 11 characters and one more, but only 4 of the 16 are left.
    ProcResult full = qsubmit({"/Q", "LET", "V1", "=", "1"}, emu.env());
    EXPECT_EQ(full.status, 255);
    EXPECT_EQ(full.out, "Queue Full\n");

    // A blank line is refused as malformed although it would fit.
    ProcResult blank = qsubmit({"/Q", ""}, emu.env());
    EXPECT_EQ(blank.status, 255);
    EXPECT_EQ(blank.out, "Error queuing command.\n");
}

TEST(QsubmitE2E, AlternateOnlyEmulator) {
    Emulator emu;
    ASSERT_TRUE(emu.start({"/W", "--alternate-only"}));
    ProcResult r = qsubmit({"SET", "HOT-KEY", "NONE"}, emu.env());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(journal_has(emu, "api_execute \"SET HOT-KEY NONE \" -> 0"));
    // Shows that the emulator was found through the AH=DEh probe, after which the command ran as
    // usual.
    EXPECT_NE(emu.read_journal().find("api_present AH=DEh -> yes"), std::string::npos);
}

TEST(QsubmitE2E, OverlongCommandIsRefusedBeforeAnythingIsSent) {
    Emulator emu;
    ASSERT_TRUE(emu.start());
    ProcResult r = qsubmit({"TRANSMIT", std::string(300, 'x')}, emu.env());
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find("too long"), std::string::npos) << r.out;
    // Searches for the bare prefix, not just api_execute, so that even a presence probe in the
    // journal would fail the test.
    EXPECT_EQ(emu.read_journal().find("api_"), std::string::npos);
}

}  // namespace
