// TVLDEBUG as a user sees it: inside tmux, against a private emulator.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "tests/e2e/tmux.h"
#include "tests/support/proc.h"

namespace {

struct DebuggerTerminal : ::testing::Test {
    Emulator emu;
    TmuxPane pane;
    std::string dir;

    void SetUp() override {
        ASSERT_TRUE(emu.start({"/W", "--host", "builtin", "--hot-key", "CTRL-]"}));
        dir = emu.dir;
    }

    std::string script(const std::string& name, const std::string& text) {
        write_file(dir + "/" + name, text);
        return name;
    }

    // Starts tvldebug with `args` in the emulator's directory.
    void open(const std::string& args, int width = 80, int height = 25) {
        std::string cmd = "cd '" + dir + "' && " + bin_path("tvldebug") + " " + args;
        ASSERT_TRUE(pane.start(cmd, emu.env(), width, height));
    }

    int debugger_pid() {
        ProcResult r = run_program({"/usr/bin/pgrep", "-P", std::to_string(pane.pane_pid()),
                                    "-x", "tvldebug"});
        return atoi(r.out.c_str());
    }

    // Answers a box with Enter and waits until it has gone: keys typed before the debugger
    // waits again are discarded, as on the PC.
    void dismiss() {
        pane.keys({"Enter"});
        for (int i = 0; i < 200 && pane.screen().find("Press Any Key To Continue") != std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }

    // The journal shows the hot key and the exits setting given back after the end.
    void expect_settings_given_back() {
        std::string j = emu.read_journal();
        EXPECT_NE(j.find("api_execute \"SET HOT-KEY CTRL-]\""), std::string::npos) << j;
        EXPECT_NE(j.find("api_execute \"SET EXITS-DISABLED NO\""), std::string::npos) << j;
        EXPECT_NE(j.rfind("api_terminate"), std::string::npos) << j;
    }
};

const char* kShort =
    "; a short script\n"
    "LET V5 = 'one'\n"
    ":LABEL\n"
    "LET V6 = 'two'\n"
    "LET V7 = 'three'\n";

TEST_F(DebuggerTerminal, MainWindowAsTheUserSeesIt) {
    open("-q " + script("test.tvl", kShort));
    ASSERT_TRUE(pane.wait_for("f9=Run")) << pane.screen();
    auto rows = pane.lines();
    ASSERT_GE(rows.size(), 25u);
    EXPECT_NE(rows[0].find("Line 0002"), std::string::npos) << rows[0];
    EXPECT_NE(rows[0].find("MAIN TEST.TVL"), std::string::npos) << rows[0];
    EXPECT_NE(rows[0].find("....."), std::string::npos) << rows[0];
    EXPECT_EQ(rows[1].rfind("; a short script", 0), 0u);
    EXPECT_EQ(rows[24],
              "f1=Help f2=Get/Set f3=Find f4=Break f5=Skipto f6=Terminal f7=Step f8=Exit f9=Run");
    auto colored = pane.lines(true);
    // The window is white on blue; the next line to execute is blue on light grey.
    EXPECT_NE(colored[3].find("44m"), std::string::npos) << colored[3];
    EXPECT_NE(colored[2].find("47m"), std::string::npos) << colored[2];
    // The legend is black on cyan.
    EXPECT_NE(colored[24].find("46m"), std::string::npos) << colored[24];
}

TEST_F(DebuggerTerminal, F8EndsWithTheShellScreenAndSettingsBack) {
    open("-q " + script("test.tvl", kShort));
    ASSERT_TRUE(pane.wait_for("f9=Run")) << pane.screen();
    pane.keys({"F8"});
    EXPECT_EQ(pane.wait_exit(), 0);
    std::string s = pane.screen();
    EXPECT_NE(s.find("SHELL-BEFORE"), std::string::npos) << s;
    EXPECT_EQ(s.find("f9=Run"), std::string::npos) << s;
    expect_settings_given_back();
}

TEST_F(DebuggerTerminal, SignalsRestoreTerminalAndEmulator) {
    for (int sig : {SIGTERM, SIGHUP}) {
        open("-q " + script("test.tvl", kShort));
        ASSERT_TRUE(pane.wait_for("f9=Run")) << pane.screen();
        int pid = debugger_pid();
        ASSERT_GT(pid, 0);
        kill(pid, sig);
        EXPECT_EQ(pane.wait_exit(), 1) << "signal " << sig;
        std::string s = pane.screen();
        EXPECT_NE(s.find("SHELL-BEFORE"), std::string::npos) << s;
        EXPECT_EQ(s.find("f9=Run"), std::string::npos) << s;
        expect_settings_given_back();
        pane.stop();
    }
}

TEST_F(DebuggerTerminal, SmallTerminalIsRefused) {
    open("-q " + script("test.tvl", kShort), 80, 24);
    EXPECT_EQ(pane.wait_exit(), 1);
    std::string s = pane.screen();
    EXPECT_NE(s.find("SHELL-BEFORE"), std::string::npos) << s;
    EXPECT_NE(s.find("80"), std::string::npos) << s;   // the message names the size needed
    expect_settings_given_back();
}

TEST_F(DebuggerTerminal, RunToTheEndOfTheScript) {
    open("-q " + script("test.tvl", kShort));
    ASSERT_TRUE(pane.wait_for("f9=Run")) << pane.screen();
    pane.keys({"F9"});
    ASSERT_TRUE(pane.wait_for("End Of Debug Session -- Any Key Returns To DOS")) << pane.screen();
    pane.keys({"Enter"});
    EXPECT_EQ(pane.wait_exit(), 0);
    std::string j = emu.read_journal();
    EXPECT_NE(j.find("LET V7 = 'three'"), std::string::npos) << j;
}

TEST_F(DebuggerTerminal, CtrlYStopsARun) {
    std::string text = "; waits between lines\n";
    for (int i = 0; i < 30; ++i) text += "WAIT 0:0:1\n";
    open("-q " + script("slow.tvl", text));
    ASSERT_TRUE(pane.wait_for("f9=Run")) << pane.screen();
    pane.keys({"F9"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    pane.keys({"C-y"});
    // Stopped between two lines, long before the end: the session goes on.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(pane.screen().find("End Of Debug Session"), std::string::npos);
    pane.keys({"F8"});
    EXPECT_EQ(pane.wait_exit(), 0);
}

TEST_F(DebuggerTerminal, FailedLineStopsARunWithTheNextLineHighlighted) {
    open("-q " + script("bad.tvl",
                        "LET V5 = 1\nALERT 'nothing'\nLET V6 = 2\nLET V7 = 3\n"));
    ASSERT_TRUE(pane.wait_for("f9=Run")) << pane.screen();
    pane.keys({"F9"});
    ASSERT_TRUE(pane.wait_for("Error -- Bad Command.")) << pane.screen();
    dismiss();
    ASSERT_TRUE(pane.wait_for("Line 0003")) << pane.screen();
    auto colored = pane.lines(true);
    EXPECT_NE(colored[3].find("47m"), std::string::npos) << colored[3];   // LET V6 highlighted
    std::string j = emu.read_journal();
    EXPECT_EQ(j.find("LET V6 = 2"), std::string::npos) << j;
    pane.keys({"F8"});
    EXPECT_EQ(pane.wait_exit(), 0);
}

TEST_F(DebuggerTerminal, QuietRunDrawsNothingUntilItStops) {
    std::string text = "; quiet\n";
    for (int i = 0; i < 60; ++i) text += "LET V5 = " + std::to_string(i) + "\n";
    text += "WAIT 0:0:30\n";
    open("-q " + script("quiet.tvl", text));
    ASSERT_TRUE(pane.wait_for("f9=Run")) << pane.screen();
    pane.keys({"C-F9"});
    ASSERT_TRUE(pane.wait_for("Quiet")) << pane.screen();
    pane.keys({"F9"});
    // During the run (now inside the long WAIT) the page still shows the first lines.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_NE(pane.screen().find("LET V5 = 0"), std::string::npos);
    EXPECT_EQ(pane.screen().find("LET V5 = 59"), std::string::npos);
}

TEST_F(DebuggerTerminal, ShiftF9OnTheHighlightedLineDoesNothing) {
    open("-q " + script("test.tvl", kShort));
    ASSERT_TRUE(pane.wait_for("f9=Run")) << pane.screen();
    std::string before = pane.screen(true);
    pane.keys({"S-F9"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(pane.screen(true), before);
    pane.keys({"Up"});   // the comment line above; keys sent together would be discarded
    ASSERT_TRUE(pane.wait_for("Line 0001")) << pane.screen();
    pane.keys({"S-F9"});
    EXPECT_TRUE(pane.wait_for("That Line Not Executable!")) << pane.screen();
    dismiss();
    pane.keys({"F8"});
    EXPECT_EQ(pane.wait_exit(), 0);
}

}  // namespace

namespace {

// Option i asks on the screen before the script's window opens; Enter clears every variable.
TEST_F(DebuggerTerminal, OptionIAsksBeforeTheWindowOpens) {
    open("-qi " + script("test.tvl", kShort));
    ASSERT_TRUE(pane.wait_for("Clear All TVL Variables! ESC To Cancel, RET To Proceed"))
        << pane.screen();
    auto rows = pane.lines();
    EXPECT_NE(rows[10].find("Clear All TVL Variables!"), std::string::npos) << rows[10];
    dismiss();
    ASSERT_TRUE(pane.wait_for("f9=Run")) << pane.screen();
    std::string j = emu.read_journal();
    EXPECT_NE(j.find("api_set_variable V99 \"\" 0 -> 0"), std::string::npos) << j;
    EXPECT_NE(j.find("api_set_variable V100 \"\" 0 -> 162"), std::string::npos) << j;
    pane.keys({"F8"});
    EXPECT_EQ(pane.wait_exit(), 0);
}

// With option i and a script that is not found, the usage text still reaches the shell.
TEST_F(DebuggerTerminal, OptionIWithAMissingScriptPrintsTheUsageOnTheShellScreen) {
    open("-qi missing.tvl");
    ASSERT_TRUE(pane.wait_for("Clear All TVL Variables!")) << pane.screen();
    pane.keys({"Escape"});
    EXPECT_EQ(pane.wait_exit(), 1);
    std::string s = pane.screen();
    EXPECT_NE(s.find("USAGE is:"), std::string::npos) << s;
    EXPECT_NE(s.find("Could Not Open Input File missing.tvl!"), std::string::npos) << s;
    expect_settings_given_back();
}

}  // namespace

namespace {

// A crash gives the terminal back and, as far as it can, the emulator's settings, and the
// program still dies of its signal. (Sanitizer builds report crashes their own way.)
TEST_F(DebuggerTerminal, ACrashStillGivesTheTerminalAndSettingsBack) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers handle crashes in this build";
#endif
    open("-q " + script("test.tvl", kShort));
    ASSERT_TRUE(pane.wait_for("f9=Run")) << pane.screen();
    int pid = debugger_pid();
    ASSERT_GT(pid, 0);
    kill(pid, SIGSEGV);
    EXPECT_EQ(pane.wait_exit(), 128 + SIGSEGV);
    std::string s = pane.screen();
    EXPECT_NE(s.find("SHELL-BEFORE"), std::string::npos) << s;
    EXPECT_NE(s.find("TVLDEBUG Ended: Fatal Error"), std::string::npos) << s;
    EXPECT_EQ(s.find("f9=Run"), std::string::npos) << s;
    expect_settings_given_back();
}

}  // namespace
