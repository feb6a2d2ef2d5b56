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

// A debugger killed outright (SIGKILL, the OOM killer) gives nothing back itself; the
// emulator gives back the hot key and the exits setting it had changed, so the next debugger
// starts. So too after a visit to the emulator's screen (F6) and back into command mode.
TEST_F(DebuggerTerminal, ANewDebuggerStartsAfterOneWasKilled) {
    script("test.tvl", kShort);
    for (bool visit : {false, true}) {
        open("-q test.tvl");
        ASSERT_TRUE(pane.wait_for("f9=Run")) << pane.screen();
        if (visit) {
            pane.keys({"F6"});
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            pane.keys({"C-]"});
            ASSERT_TRUE(pane.wait_for("f9=Run")) << pane.screen();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        int pid = debugger_pid();
        ASSERT_GT(pid, 0);
        kill(pid, SIGKILL);
        pane.wait_exit();
        pane.stop();
        open("-q test.tvl");
        EXPECT_TRUE(pane.wait_for("f9=Run")) << "visit " << visit << ": " << pane.screen();
        pane.keys({"F8"});
        EXPECT_EQ(pane.wait_exit(), 0) << pane.screen();
        pane.stop();
    }
    std::string j = emu.read_journal();
    EXPECT_NE(j.find("lost in command mode; given back: EXITS-DISABLED NO, HOT-KEY CTRL-]"), std::string::npos) << j;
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

// A run with the screen shows it a frame at a time; a line that takes long still shows as the
// line under way, highlighted, with its number on the title line.
TEST_F(DebuggerTerminal, RunShowsTheLineItWaitsOn) {
    std::string text = "; many lines, then a long one\n";
    for (int i = 0; i < 300; ++i) text += "LET V5 = " + std::to_string(i) + "\n";
    text += "WAIT 0:0:30\nLET V6 = 1\n";
    open("-q " + script("wait.tvl", text));
    ASSERT_TRUE(pane.wait_for("f9=Run")) << pane.screen();
    pane.keys({"F9"});
    ASSERT_TRUE(pane.wait_for("Line 0302")) << pane.screen();
    auto colored = pane.lines(true);
    auto plain = pane.lines();
    int row = -1;
    for (size_t i = 1; i + 1 < colored.size(); ++i)
        if (colored[i].find("47m") != std::string::npos) row = static_cast<int>(i);
    ASSERT_GE(row, 0) << pane.screen();
    EXPECT_EQ(plain[row].rfind("WAIT 0:0:30", 0), 0u) << pane.screen();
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

// Every stop of a run shows the line that runs next, in quiet mode as well, also when the run
// stopped in a nested level (CALL) or in an IF branch; the next F7 runs that line.
struct RunStop {
    const char* name;
    bool quiet;
    bool nested;   // CALL of another script, else an IF branch of the main script
    bool ctrl_y;   // stopped by Ctrl-Y, else by a failed line
};
void PrintTo(const RunStop& stop, std::ostream* os) { *os << stop.name; }

struct DebuggerRunStop : DebuggerTerminal, ::testing::WithParamInterface<RunStop> {
    // The page row (screen row index) highlighted as the line that runs next, or -1.
    int highlighted_row() {
        auto colored = pane.lines(true);
        for (size_t i = 1; i + 1 < colored.size(); ++i)
            if (colored[i].find("47m") != std::string::npos) return static_cast<int>(i);
        return -1;
    }

    // The main script: the lines `body` inside a CALLed script or inside an IF branch.
    std::string open_scripts(const std::string& body, bool nested) {
        if (!nested) return script("main.tvl", "IF 1\n" + body + "ENDIF\nLET V3 = 1\n");
        script("sub.tvl", body);
        return script("main.tvl", "CALL sub.tvl\nLET V3 = 1\n");
    }
};

TEST_P(DebuggerRunStop, ShowsTheLineThatRunsNext) {
    const RunStop& c = GetParam();
    std::string body = "LET V2 = 1\nLET V2 = (\nLET V2 = 3\nLET V2 = 4\n";
    if (c.ctrl_y) {
        body.clear();
        for (int i = 1; i <= 8; ++i) body += "LET V5 = " + std::to_string(i) + "\nWAIT 0:0:1\n";
    }
    open("-q " + open_scripts(body, c.nested));
    ASSERT_TRUE(pane.wait_for("f9=Run")) << pane.screen();
    if (c.quiet) {
        pane.keys({"C-F9"});
        ASSERT_TRUE(pane.wait_for("Quiet")) << pane.screen();
    }
    pane.keys({"F9"});
    std::string next;   // the text of the line that must run next
    if (c.ctrl_y) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        pane.keys({"C-y"});
        // The stop comes after the WAIT under way: then LET V5 = k is highlighted, the LET
        // before it has run and it has not.
        int row = -1;
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            row = highlighted_row();
            if (row >= 0 && pane.lines()[row].rfind("LET V5 = ", 0) == 0 &&
                pane.lines()[row].rfind("LET V5 = 1", 0) != 0)
                break;
        }
        ASSERT_GE(row, 0) << pane.screen();
        next = pane.lines()[row].substr(0, pane.lines()[row].find_last_not_of(' ') + 1);
        ASSERT_EQ(next.rfind("LET V5 = ", 0), 0u) << pane.screen();
        int k = atoi(next.c_str() + 9);
        ASSERT_GE(k, 2) << pane.screen();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::string j = emu.read_journal();
        EXPECT_NE(j.find("\"LET V5 = " + std::to_string(k - 1) + "\""), std::string::npos) << j;
        EXPECT_EQ(j.find("\"" + next + "\""), std::string::npos) << j;
    } else {
        ASSERT_TRUE(pane.wait_for("Error --")) << pane.screen();
        dismiss();
        next = "LET V2 = 3";
        for (int i = 0; i < 40 && highlighted_row() != 4; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(highlighted_row(), 4) << pane.screen(true);   // row 5 of the screen
        EXPECT_EQ(pane.lines()[4].rfind(next, 0), 0u) << pane.screen();
    }
    EXPECT_NE(pane.lines()[0].find(c.quiet ? "Quiet" : "....."), std::string::npos) << pane.lines()[0];
    // F7 runs the highlighted line and moves the highlight on.
    int row = highlighted_row();
    pane.keys({"F7"});
    for (int i = 0; i < 100 && highlighted_row() == row; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(highlighted_row(), row + 1) << pane.screen();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string j = emu.read_journal();
    EXPECT_NE(j.find("\"" + next + "\""), std::string::npos) << j;
    pane.keys({"F8"});
    EXPECT_EQ(pane.wait_exit(), 0);
}

const RunStop kRunStops[] = {
    {"QuietNestedFailedLine", true, true, false},  {"QuietBranchFailedLine", true, false, false},
    {"QuietNestedCtrlY", true, true, true},         {"QuietBranchCtrlY", true, false, true},
    {"NormalNestedFailedLine", false, true, false}, {"NormalBranchFailedLine", false, false, false},
    {"NormalNestedCtrlY", false, true, true},       {"NormalBranchCtrlY", false, false, true},
};

INSTANTIATE_TEST_SUITE_P(Stops, DebuggerRunStop, ::testing::ValuesIn(kRunStops),
                         [](const ::testing::TestParamInfo<RunStop>& i) { return std::string(i.param.name); });

// The terminal types users have: the screen is drawn through each one's terminfo entry (with
// or without colours, alternate screen and bce), F7 steps, F8 ends, and the modes are the
// ones the shell had.
class TerminalTypes : public DebuggerTerminal, public ::testing::WithParamInterface<const char*> {};

TEST_P(TerminalTypes, DrawsStepsAndEnds) {
    pane.term = GetParam();
    std::string cmd = "cd '" + dir + "' && stty -g > before && " + bin_path("tvldebug") + " -q " +
                      script("test.tvl", kShort) + "; rc=$?; stty -g > after; (exit $rc)";
    ASSERT_TRUE(pane.start(cmd, emu.env()));
    ASSERT_TRUE(pane.wait_for("f9=Run")) << pane.screen();
    auto rows = pane.lines();
    ASSERT_GE(rows.size(), 25u);
    EXPECT_NE(rows[0].find("Line 0002"), std::string::npos) << rows[0];
    EXPECT_EQ(rows[1].rfind("; a short script", 0), 0u) << pane.screen();
    EXPECT_EQ(rows[24],
              "f1=Help f2=Get/Set f3=Find f4=Break f5=Skipto f6=Terminal f7=Step f8=Exit f9=Run");
    pane.keys({"F7"});
    EXPECT_TRUE(pane.wait_for("Line 0004")) << pane.screen();
    pane.keys({"F8"});
    EXPECT_EQ(pane.wait_exit(), 0) << pane.screen();
    EXPECT_EQ(read_file(dir + "/after"), read_file(dir + "/before"));
    EXPECT_FALSE(read_file(dir + "/before").empty());
}

INSTANTIATE_TEST_SUITE_P(Real, TerminalTypes,
                         ::testing::Values("xterm-256color", "xterm", "screen-256color",
                                           "tmux-256color", "rxvt-unicode-256color", "linux",
                                           "vt220", "vt100"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             std::string name = i.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

// SHELL alone is an interactive shell: leaving it after a failing command is no failure. A
// shell that cannot be started is one, and a command keeps its own status.
TEST_F(DebuggerTerminal, ShellLeftAfterAFailingCommandIsSuccess) {
    open("-q " + script("shell.tvl", "SHELL\nLET V5 = 1\nSHELL false\nLET V6 = 2\n"));
    ASSERT_TRUE(pane.wait_for("f9=Run")) << pane.screen();
    pane.keys({"F9"});
    ASSERT_TRUE(pane.wait_for("Shell Command Emulated!")) << pane.screen();
    dismiss();
    pane.text("echo SHELL-IS-HERE");
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for("SHELL-IS-HERE\n")) << pane.screen();
    pane.text("false");   // exit then ends the shell with status 1
    pane.keys({"Enter"});
    pane.text("exit");
    pane.keys({"Enter"});
    // The run goes on past SHELL to SHELL false, whose failure stops it.
    ASSERT_TRUE(pane.wait_for("Shell Command Emulated!")) << pane.screen();
    dismiss();
    ASSERT_TRUE(pane.wait_for("Attempt To Run Shelled Command Failed!")) << pane.screen();
    std::string j = emu.read_journal();
    EXPECT_NE(j.find("LET V5 = 1"), std::string::npos) << j;
    dismiss();
    ASSERT_TRUE(pane.wait_for("Line 0004")) << pane.screen();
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
