// TVLDEBUG leaves an interactive shell's terminal exactly as it found it: `stty -g` before and
// after every way out is the same, and Ctrl-C interrupts a command in the shell afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tests/e2e/tmux.h"
#include "tests/support/proc.h"

namespace {

// A parameterised case is named by its table row.
template <class Row>
std::string case_name(const ::testing::TestParamInfo<Row>& info) {
    return info.param.name;
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool file_has(const std::string& path, const std::string& text, int timeout_ms = 10000) {
    for (int waited = 0; waited < timeout_ms; waited += 50) {
        if (read_file(path).find(text) != std::string::npos) return true;
        pause_ms(50);
    }
    return false;
}

// An interactive bash in tmux, in the emulator's directory, pointed at the emulator.
struct ShellSession {
    Emulator emu;
    TmuxPane pane;

    bool start() {
        if (!emu.start({"/W", "--host", "builtin", "--hot-key", "CTRL-]"})) return false;
        std::vector<std::string> env = emu.env();
        env.push_back("COMSPEC=/bin/bash");
        env.push_back("PS1=$ ");
        return pane.start("cd '" + emu.dir + "' && bash --norc --noprofile -i", env);
    }
    std::string path(const std::string& name) const { return emu.dir + "/" + name; }
    // Types a command line into the shell.
    void type(const std::string& line) {
        pane.text(line);
        pane.keys({"Enter"});
    }
    // Starts `tvldebug args` after `stty -g > before`, as a command of its own so that a
    // stop of the job does not run the rest of a command list.
    void run_debugger(const std::string& args) {
        type("stty -g > before");
        file_has(path("before"), ":");
        type(bin_path("tvldebug") + " " + args);
    }
    int debugger_pid() const {
        ProcResult r = run_program({"/usr/bin/pgrep", "-n", "-x", "-s",
                                    std::to_string(pane.pane_pid()), "tvldebug"});
        return atoi(r.out.c_str());
    }
    // Once the debugger has ended: its status, and `stty -g > after`; -1 when it has not
    // ended in time.
    int debugger_status(int timeout_ms = 15000) {
        for (int waited = 0; debugger_pid() > 0; waited += 50) {
            if (waited > timeout_ms) return -1;
            pause_ms(50);
        }
        type("echo \"RC=$?\" > rc; stty -g > after");
        if (!file_has(path("rc"), "RC=", timeout_ms) || !file_has(path("after"), ":")) return -1;
        return atoi(read_file(path("rc")).c_str() + 3);
    }
    // Ctrl-C stops a long command: the shell takes the next line at once.
    bool ctrl_c_interrupts(const std::string& tag) {
        type("sleep 30 && echo SLEPT");
        pause_ms(300);
        pane.keys({"C-c"});
        type("echo " + tag + "-$((6*7))");
        return pane.wait_for(tag + "-42", 5000);
    }
};

const char* kScript =
    "; modes\n"
    "LET V5 = 'one'\n"
    "LET V6 = 'two'\n";

// One way out: the script to debug, what the user (or the world) does once the main window
// shows, and the status the debugger ends with (-1: not checked).
struct WayOut {
    const char* name;
    const char* script;
    std::function<void(ShellSession&)> act;
    int status;
};

void send_signal(ShellSession& s, int sig) {
    int pid = s.debugger_pid();
    ASSERT_GT(pid, 0);
    kill(pid, sig);
}

void answer_box(ShellSession& s) {
    ASSERT_TRUE(s.pane.wait_for("Any Key")) << s.pane.screen();
    s.pane.keys({"Enter"});
}

void answer_lost_emulator(ShellSession& s) {
    ASSERT_TRUE(s.pane.wait_for("Talvane Does Not Answer -- Start It Again With talvane /W!"))
        << s.pane.screen();
    s.pane.keys({"Enter"});
    for (int i = 0; i < 100 && s.pane.screen().find("Any Key") != std::string::npos; ++i)
        pause_ms(50);
    pause_ms(200);
}

const WayOut kWays[] = {
    {"F8", kScript, [](ShellSession& s) { s.pane.keys({"F8"}); }, 0},
    {"EndBox", kScript,
     [](ShellSession& s) {
         s.pane.keys({"F9"});
         answer_box(s);
     },
     0},
    {"Stop", "STOP\n",
     [](ShellSession& s) {
         s.pane.keys({"F7"});
         answer_box(s);
     },
     0},
    {"SIGTERM", kScript, [](ShellSession& s) { send_signal(s, SIGTERM); }, 1},
    {"SIGHUP", kScript, [](ShellSession& s) { send_signal(s, SIGHUP); }, 1},
    {"SIGINT", kScript, [](ShellSession& s) { send_signal(s, SIGINT); }, 1},
    {"SIGQUIT", kScript, [](ShellSession& s) { send_signal(s, SIGQUIT); }, 1},
#if !defined(__SANITIZE_ADDRESS__)
    {"Crash", kScript, [](ShellSession& s) { send_signal(s, SIGSEGV); }, 128 + SIGSEGV},
#endif
    {"F6AndBack", kScript,
     [](ShellSession& s) {
         s.pane.keys({"F6"});
         pause_ms(800);
         s.pane.keys({"C-]"});
         ASSERT_TRUE(s.pane.wait_for("f9=Run")) << s.pane.screen();
         pause_ms(300);
         s.pane.keys({"F8"});
     },
     0},
    // The emulator dies while its screen has the terminal: the debugger takes the terminal
    // back, says that the emulator does not answer, and F8 still ends normally.
    {"EmulatorKilledDuringF6", kScript,
     [](ShellSession& s) {
         s.pane.keys({"F6"});
         pause_ms(800);
         kill(s.emu.pid, SIGKILL);
         answer_lost_emulator(s);
         s.pane.keys({"F8"});
     },
     0},
    // The emulator stopped under a running session: F7 fails with the box, F8 ends.
    {"EmulatorStoppedThenF7", kScript,
     [](ShellSession& s) {
         kill(s.emu.pid, SIGTERM);   // its directory, the shell's, stays
         waitpid(s.emu.pid, nullptr, 0);
         s.emu.pid = -1;
         s.pane.keys({"F7"});
         answer_lost_emulator(s);
         s.pane.keys({"F8"});
     },
     0},
    {"F10ShellAndBack", kScript,
     [](ShellSession& s) {
         s.pane.keys({"F10"});
         answer_box(s);   // "Type EXIT At The DOS Prompt To Return To TVLDEBUG!"
         ASSERT_TRUE(s.pane.wait_for("<TVLDEBUG Shell>")) << s.pane.screen();
         // Inside the shell: the modes the user started with, and Ctrl-C works.
         s.type("stty -g > inner");
         EXPECT_TRUE(s.ctrl_c_interrupts("INNER")) << s.pane.screen();
         s.type("exit");
         ASSERT_TRUE(s.pane.wait_for("f9=Run")) << s.pane.screen();
         EXPECT_TRUE(file_has(s.path("inner"), ":"));
         EXPECT_EQ(read_file(s.path("inner")), read_file(s.path("before")));
         pause_ms(300);
         s.pane.keys({"F8"});
     },
     0},
};

void PrintTo(const WayOut& way, std::ostream* os) { *os << way.name; }

struct TerminalModes : ::testing::TestWithParam<WayOut> {};

TEST_P(TerminalModes, SttyIsTheSameAfterwardsAndCtrlCWorks) {
    const WayOut& way = GetParam();
    ShellSession s;
    ASSERT_TRUE(s.start());
    write_file(s.path("test.tvl"), way.script);
    s.run_debugger("-q test.tvl");
    ASSERT_TRUE(s.pane.wait_for("f9=Run")) << s.pane.screen();
    way.act(s);
    EXPECT_EQ(s.debugger_status(), way.status) << s.pane.screen();
    ASSERT_TRUE(file_has(s.path("after"), ":")) << s.pane.screen();
    EXPECT_EQ(read_file(s.path("after")), read_file(s.path("before")));
    EXPECT_TRUE(s.ctrl_c_interrupts("AFTER")) << s.pane.screen();
}

INSTANTIATE_TEST_SUITE_P(EveryWayOut, TerminalModes, ::testing::ValuesIn(kWays),
                         case_name<WayOut>);

// Ends before the screen opens: a script that is not found.
TEST(TerminalModesBeforeTheScreen, ErrorEndBeforeTheWindowOpens) {
    ShellSession s;
    ASSERT_TRUE(s.start());
    s.run_debugger("-q missing.tvl");
    EXPECT_EQ(s.debugger_status(), 1) << s.pane.screen();
    ASSERT_TRUE(file_has(s.path("after"), ":"));
    EXPECT_EQ(read_file(s.path("after")), read_file(s.path("before")));
}

}  // namespace

namespace {

// The terminal itself goes away (its window closed): the debugger still ends through its
// common exit and gives the emulator its settings back. (No terminal is left to ask stty.)
TEST(TerminalModesBeforeTheScreen, ALostTerminalEndsThroughTheCommonExit) {
    Emulator emu;
    ASSERT_TRUE(emu.start({"/W", "--host", "builtin", "--hot-key", "CTRL-]"}));
    write_file(emu.dir + "/test.tvl", kScript);
    TmuxPane pane;
    ASSERT_TRUE(pane.start("trap '' HUP; cd '" + emu.dir + "' && " + bin_path("tvldebug") +
                               " -q test.tvl",
                           emu.env()));
    ASSERT_TRUE(pane.wait_for("f9=Run")) << pane.screen();
    int shell = pane.pane_pid();
    run_program({"/usr/bin/tmux", "-L", pane.server, "kill-pane", "-t", "t"});
    EXPECT_EQ(pane.wait_exit(), 1);
    if (shell > 0) kill(-shell, SIGKILL);   // the shell ignores the hang-up: it would stay
    std::string j = emu.read_journal();
    EXPECT_NE(j.find("api_execute \"SET HOT-KEY CTRL-]\""), std::string::npos) << j;
    EXPECT_NE(j.find("api_execute \"SET EXITS-DISABLED NO\""), std::string::npos) << j;
}

}  // namespace

namespace {

// A stop (Ctrl-Z, SIGTSTP, or SIGSTOP with no chance to prepare) gives the shell its screen
// and modes; `fg` brings back a repainted screen whose next key acts.
struct JobStop {
    const char* name;
    std::function<void(ShellSession&)> stop;
    bool modes_given_back;   // the program gave them back itself (SIGSTOP leaves it to bash)
};

void PrintTo(const JobStop& stop, std::ostream* os) { *os << stop.name; }

const JobStop kStops[] = {
    {"CtrlZ", [](ShellSession& s) { s.pane.keys({"C-z"}); }, true},
    {"SIGTSTP", [](ShellSession& s) { send_signal(s, SIGTSTP); }, true},
    {"SIGSTOP", [](ShellSession& s) { send_signal(s, SIGSTOP); }, false},
};

struct JobControl : ::testing::TestWithParam<JobStop> {};

TEST_P(JobControl, StopAndFgRepaint) {
    ShellSession s;
    ASSERT_TRUE(s.start());
    write_file(s.path("test.tvl"), kScript);
    s.run_debugger("-q test.tvl");
    ASSERT_TRUE(s.pane.wait_for("f9=Run")) << s.pane.screen();
    GetParam().stop(s);
    ASSERT_TRUE(s.pane.wait_for("Stopped")) << s.pane.screen();
    s.type("stty -g > stopped");
    ASSERT_TRUE(file_has(s.path("stopped"), ":"));
    if (GetParam().modes_given_back) {   // and the shell's own screen
        EXPECT_EQ(read_file(s.path("stopped")), read_file(s.path("before")));
        EXPECT_EQ(s.pane.screen().find("f9=Run"), std::string::npos) << s.pane.screen();
    }
    s.type("fg");
    ASSERT_TRUE(s.pane.wait_for("f9=Run")) << s.pane.screen();
    EXPECT_NE(s.pane.screen().find("LET V5 = 'one'"), std::string::npos) << s.pane.screen();
    pause_ms(300);
    s.pane.keys({"F7"});
    ASSERT_TRUE(s.pane.wait_for("Line 0003")) << s.pane.screen();
    s.pane.keys({"F8"});
    EXPECT_EQ(s.debugger_status(), 0) << s.pane.screen();
    EXPECT_EQ(read_file(s.path("after")), read_file(s.path("before")));
}

INSTANTIATE_TEST_SUITE_P(EveryStop, JobControl, ::testing::ValuesIn(kStops), case_name<JobStop>);

// Ctrl-L repaints the whole screen from the cell model: stray output disappears.
TEST(Repaint, CtrlLAfterGarbage) {
    ShellSession s;
    ASSERT_TRUE(s.start());
    write_file(s.path("test.tvl"), kScript);
    s.run_debugger("-q test.tvl");
    ASSERT_TRUE(s.pane.wait_for("f9=Run")) << s.pane.screen();
    ProcResult tty = run_program(
        {"/usr/bin/tmux", "-L", s.pane.server, "display-message", "-p", "-t", "t", "#{pane_tty}"});
    std::string path = tty.out.substr(0, tty.out.find('\n'));
    ASSERT_FALSE(path.empty());
    write_file(path, "\033[5;10HGARBAGE-ON-SCREEN\033[2;1H\033[K");
    ASSERT_TRUE(s.pane.wait_for("GARBAGE-ON-SCREEN")) << s.pane.screen();
    s.pane.keys({"C-l"});
    for (int i = 0; i < 100 && s.pane.screen().find("GARBAGE") != std::string::npos; ++i)
        pause_ms(50);
    EXPECT_EQ(s.pane.screen().find("GARBAGE"), std::string::npos) << s.pane.screen();
    EXPECT_NE(s.pane.screen().find("LET V5 = 'one'"), std::string::npos) << s.pane.screen();
    s.pane.keys({"F8"});
    EXPECT_EQ(s.debugger_status(), 0);
}

}  // namespace
