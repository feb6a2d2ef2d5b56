// TVLDEBUG leaves an interactive shell's terminal exactly as it found it: `stty -g` before and
// after every way out is the same, and Ctrl-C interrupts a command in the shell afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tests/e2e/shell_session.h"

namespace {

// A parameterised case is named by its table row.
template <class Row>
std::string case_name(const ::testing::TestParamInfo<Row>& info) {
    return info.param.name;
}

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

std::function<void(ShellSession&)> signal_during_f6(int sig) {
    return [sig](ShellSession& s) {
        s.pane.keys({"F6"});
        pause_ms(800);
        send_signal(s, sig);
    };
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
    {"Abort", kScript, [](ShellSession& s) { send_signal(s, SIGABRT); }, 128 + SIGABRT},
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
    // A termination signal while the emulator's screen has the terminal ends the screen and
    // then the debugger, without waiting for the hot key.
    {"SIGTERMDuringF6", kScript, signal_during_f6(SIGTERM), 1},
    {"SIGHUPDuringF6", kScript, signal_during_f6(SIGHUP), 1},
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
    ASSERT_TRUE(s.start_debugging(way.script)) << s.pane.screen();
    way.act(s);
    EXPECT_EQ(s.debugger_status(), way.status) << s.pane.screen();
    ASSERT_TRUE(file_has(s.path("after"), ":")) << s.pane.screen();
    EXPECT_EQ(read_file(s.path("after")), read_file(s.path("before")));
    EXPECT_TRUE(s.ctrl_c_interrupts("AFTER")) << s.pane.screen();
}

INSTANTIATE_TEST_SUITE_P(EveryWayOut, TerminalModes, ::testing::ValuesIn(kWays),
                         case_name<WayOut>);

// Error ends: a script that is not found, before the screen opens and (option i opens it
// first) after; an emulator that is not there, with the screen open.
TEST(TerminalModesBeforeTheScreen, ErrorEnds) {
    struct ErrorEnd {
        const char* command;   // after "tvldebug "
        const char* message;
        const char* question;  // answered with Enter when it shows, or nullptr
    };
    const ErrorEnd cases[] = {
        {"-q missing.tvl", "Could Not Open Input File missing.tvl!", nullptr},
        {"-qi missing.tvl", "Could Not Open Input File missing.tvl!", "Clear All TVL Variables!"},
        {"-qi test.tvl", "Talvane", nullptr},
    };
    for (const ErrorEnd& c : cases) {
        SCOPED_TRACE(c.command);
        ShellSession s;
        ASSERT_TRUE(s.start());
        write_file(s.path("test.tvl"), kScript);
        if (std::string(c.command) == "-qi test.tvl") s.type("export TALVANE_SOCKET=/nonexistent/api.sock");
        s.run_debugger(c.command);
        if (c.question) {
            ASSERT_TRUE(s.pane.wait_for(c.question)) << s.pane.screen();
            s.pane.keys({"Enter"});
        }
        EXPECT_EQ(s.debugger_status(), 1) << s.pane.screen();
        EXPECT_NE(s.pane.screen().find(c.message), std::string::npos) << s.pane.screen();
        EXPECT_TRUE(s.modes_given_back());
        EXPECT_TRUE(s.ctrl_c_interrupts("AFTER")) << s.pane.screen();
    }
}

// Under a shell without job control (sh -c), which leaves the terminal as a program left it
// whatever its end, a crash and a signal: the debugger gives the modes back itself.
TEST(TerminalModesBeforeTheScreen, ACrashGivesTheModesBackItself) {
    struct Crash {
        int sig;
        int status;   // as sh reports it
    };
    std::vector<Crash> cases = {{SIGTERM, 1}, {SIGQUIT, 1}};
#if !defined(__SANITIZE_ADDRESS__)
    cases.push_back({SIGSEGV, 128 + SIGSEGV});
    cases.push_back({SIGABRT, 128 + SIGABRT});
#endif
    for (const Crash& c : cases) {
        SCOPED_TRACE(c.sig);
        Emulator emu;
        ASSERT_TRUE(emu.start({"/W", "--host", "builtin", "--hot-key", "CTRL-]"}));
        write_file(emu.dir + "/test.tvl", kScript);
        TmuxPane pane;
        ASSERT_TRUE(pane.start("cd '" + emu.dir + "' && stty -g > before; " +
                                   bin_path("tvldebug") + " -q test.tvl; echo $? > rc; stty -g > after",
                               emu.env()));
        ASSERT_TRUE(pane.wait_for("f9=Run")) << pane.screen();
        ProcResult r = run_program({"/usr/bin/pgrep", "-x", "-s", std::to_string(pane.pane_pid()),
                                    "tvldebug"});
        ASSERT_GT(atoi(r.out.c_str()), 0);
        kill(atoi(r.out.c_str()), c.sig);
        ASSERT_TRUE(file_has(emu.dir + "/after", ":")) << pane.screen();
        EXPECT_EQ(atoi(read_file(emu.dir + "/rc").c_str()), c.status);
        EXPECT_EQ(read_file(emu.dir + "/after"), read_file(emu.dir + "/before"));
        std::string j = emu.read_journal();
        EXPECT_NE(j.find("api_execute \"SET HOT-KEY CTRL-]\""), std::string::npos) << j;
    }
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
    ASSERT_TRUE(s.start_debugging(kScript)) << s.pane.screen();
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

// The emulator's screen (F6) under job control: a stop of the job from outside (SIGTSTP,
// or SIGSTOP with no chance to prepare) gives the shell its screen, modes and keys; `fg`
// brings the emulator's screen back, its hot key returns to the debugger and F8 ends it.
struct ScreenStop {
    const char* name;
    int sig;
};

void PrintTo(const ScreenStop& stop, std::ostream* os) { *os << stop.name; }

const ScreenStop kScreenStops[] = {{"SIGTSTP", SIGTSTP}, {"SIGSTOP", SIGSTOP}};

struct EmulatorScreenJobControl : ::testing::TestWithParam<ScreenStop> {};

TEST_P(EmulatorScreenJobControl, StopAndFg) {
    ShellSession s;
    ASSERT_TRUE(s.start_debugging(kScript)) << s.pane.screen();
    s.pane.keys({"F6"});
    for (int i = 0; i < 100 && s.pane.screen().find("f9=Run") != std::string::npos; ++i) pause_ms(50);
    ASSERT_EQ(s.pane.screen().find("f9=Run"), std::string::npos) << s.pane.screen();
    pause_ms(300);
    send_signal(s, GetParam().sig);
    pause_ms(500);
    s.type("");   // a fresh prompt, whatever the stop message ran into
    s.type("stty -g > stopped; echo STOPPED-$((6*7))");
    ASSERT_TRUE(s.pane.wait_for("STOPPED-42")) << s.pane.screen();
    EXPECT_EQ(read_file(s.path("stopped")), read_file(s.path("before")));
    s.type("fg");
    for (int i = 0; i < 100 && s.pane.screen().find("STOPPED-42") != std::string::npos; ++i) pause_ms(50);
    EXPECT_EQ(s.pane.screen().find("STOPPED-42"), std::string::npos) << s.pane.screen();
    pause_ms(300);
    s.pane.keys({"C-]"});
    ASSERT_TRUE(s.pane.wait_for("f9=Run")) << s.pane.screen();
    pause_ms(300);
    s.pane.keys({"F8"});
    EXPECT_EQ(s.debugger_status(), 0) << s.pane.screen();
    EXPECT_TRUE(s.modes_given_back());
    EXPECT_TRUE(s.ctrl_c_interrupts("AFTER")) << s.pane.screen();
}

INSTANTIATE_TEST_SUITE_P(EveryStop, EmulatorScreenJobControl, ::testing::ValuesIn(kScreenStops),
                         case_name<ScreenStop>);

// SIGCONT with no stop before it: the screen stays (repainted) and the next key acts.
TEST(JobControlBadInput, SigcontWithoutAStop) {
    ShellSession s;
    ASSERT_TRUE(s.start_debugging(kScript)) << s.pane.screen();
    send_signal(s, SIGCONT);
    pause_ms(300);
    EXPECT_NE(s.pane.screen().find("LET V5 = 'one'"), std::string::npos) << s.pane.screen();
    s.pane.keys({"F7"});
    ASSERT_TRUE(s.pane.wait_for("Line 0003")) << s.pane.screen();
    s.pane.keys({"F8"});
    EXPECT_EQ(s.debugger_status(), 0) << s.pane.screen();
    EXPECT_TRUE(s.modes_given_back());
    EXPECT_TRUE(s.ctrl_c_interrupts("AFTER")) << s.pane.screen();
}

bool process_gone(int pid) {   // ended: no such process, or a zombie nobody has reaped yet
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    return stat.empty() || (paren != std::string::npos && stat.compare(paren + 1, 3, " Z ") == 0);
}

// The terminal goes away while the debugger is stopped (Ctrl-Z, then the window closed): the
// hang-up continues it, and it ends through its common exit instead of hanging.
TEST(JobControlBadInput, TheTerminalVanishesWhileSuspended) {
    ShellSession s;
    ASSERT_TRUE(s.start_debugging(kScript)) << s.pane.screen();
    int pid = s.debugger_pid();
    ASSERT_GT(pid, 0);
    s.pane.keys({"C-z"});
    ASSERT_TRUE(s.pane.wait_for("Stopped")) << s.pane.screen();
    run_program({"/usr/bin/tmux", "-L", s.pane.server, "kill-pane", "-t", "t"});
    for (int i = 0; i < 200 && !process_gone(pid); ++i) pause_ms(50);
    EXPECT_TRUE(process_gone(pid));
    std::string j = s.emu.read_journal();
    EXPECT_NE(j.find("api_execute \"SET HOT-KEY CTRL-]\""), std::string::npos) << j;
    EXPECT_NE(j.find("api_execute \"SET EXITS-DISABLED NO\""), std::string::npos) << j;
    if (!process_gone(pid)) kill(pid, SIGKILL);
}

// Ctrl-L repaints the whole screen from the cell model: stray output disappears.
TEST(Repaint, CtrlLAfterGarbage) {
    ShellSession s;
    ASSERT_TRUE(s.start_debugging(kScript)) << s.pane.screen();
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
