// REMRUN in an interactive shell's terminal: raw mode while it runs, the modes it found given
// back on every way out (`stty -g` the same, Ctrl-C working afterwards), and job control:
// stopped, the shell has its modes; `fg` makes the terminal raw again, also after SIGSTOP.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "tests/e2e/shell_session.h"

namespace {

// A shell as the host, with `tick N` on its path: N lines, one every 0.2 s.
struct RemrunSession : ShellSession {
    std::string tools;

    bool start_remrun(int ticks) {
        tools = make_temp_dir();
        write_file(tools + "/tick",
                   "#!/bin/sh\ni=0; while [ $i -lt $1 ]; do echo tick-$i; i=$((i+1)); sleep 0.2; done\n");
        chmod((tools + "/tick").c_str(), 0755);
        std::string record = tools + "/host.rec";
        program = "tick";   // REMRUN's process has its link's name
        if (!start({"/W", "--host", "exec:env PATH=" + tools + ":/usr/bin:/bin PS1=\"$(printf ':\\021')\" sh -i",
                    "--record", record}))
            return false;
        if (!file_has(record, "\\x11\"")) return false;   // the host's first prompt
        std::string link = tools + "/links";
        mkdir(link.c_str(), 0755);
        link += "/tick";
        if (symlink(bin_path("remrun").c_str(), link.c_str()) != 0) return false;
        run(link + " " + std::to_string(ticks));
        return pane.wait_for("tick-1");
    }
    ~RemrunSession() {
        std::string cmd = "rm -rf '" + tools + "'";
        if (!tools.empty() && system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    }
    // The modes of the pane's terminal as `stty -a` shows them, read from outside.
    std::string modes_now() const {
        ProcResult tty = run_program({"/usr/bin/tmux", "-L", pane.server, "display-message", "-p",
                                      "-t", "t", "#{pane_tty}"});
        ProcResult r = run_program({"/bin/stty", "-a", "-F", tty.out.substr(0, tty.out.find('\n'))});
        return r.out;
    }
    bool raw_now() const {
        std::string m = modes_now();
        return m.find("-icanon") != std::string::npos && m.find("-echo ") != std::string::npos;
    }
    void signal_remrun(int sig) {
        int pid = program_pid();
        ASSERT_GT(pid, 0);
        kill(pid, sig);
    }
};

struct RemrunWayOut {
    const char* name;
    int ticks;
    std::function<void(RemrunSession&)> act;
};

void PrintTo(const RemrunWayOut& way, std::ostream* os) { *os << way.name; }

const RemrunWayOut kRemrunWays[] = {
    {"NormalEnd", 3, [](RemrunSession&) {}},
    {"CtrlC", 100, [](RemrunSession& s) { s.pane.keys({"C-c"}); }},
    {"CtrlBackslash", 100, [](RemrunSession& s) { s.pane.keys({"C-\\"}); }},
    {"SIGINT", 100, [](RemrunSession& s) { s.signal_remrun(SIGINT); }},
    {"SIGTERM", 100, [](RemrunSession& s) { s.signal_remrun(SIGTERM); }},
    {"SIGHUP", 100, [](RemrunSession& s) { s.signal_remrun(SIGHUP); }},
    {"SIGQUIT", 100, [](RemrunSession& s) { s.signal_remrun(SIGQUIT); }},
};

struct RemrunModes : ::testing::TestWithParam<RemrunWayOut> {};

TEST_P(RemrunModes, SttyIsTheSameAfterwardsAndCtrlCWorks) {
    RemrunSession s;
    ASSERT_TRUE(s.start_remrun(GetParam().ticks)) << s.pane.screen();
    EXPECT_TRUE(s.raw_now()) << s.modes_now();
    GetParam().act(s);
    EXPECT_EQ(s.program_status(), 1) << s.pane.screen();
    EXPECT_TRUE(s.modes_given_back()) << s.pane.screen();
    EXPECT_TRUE(s.ctrl_c_interrupts("AFTER")) << s.pane.screen();
}

INSTANTIATE_TEST_SUITE_P(EveryWayOut, RemrunModes, ::testing::ValuesIn(kRemrunWays),
                         [](const ::testing::TestParamInfo<RemrunWayOut>& p) {
                             return std::string(p.param.name);
                         });

// Stopped (Ctrl-Z, SIGTSTP, SIGSTOP), the shell has the terminal; `fg` gives REMRUN raw mode
// again and the host's lines go on; Ctrl-C then ends it with the modes given back.
struct RemrunStop {
    const char* name;
    std::function<void(RemrunSession&)> stop;
};

void PrintTo(const RemrunStop& stop, std::ostream* os) { *os << stop.name; }

const RemrunStop kRemrunStops[] = {
    {"CtrlZ", [](RemrunSession& s) { s.pane.keys({"C-z"}); }},
    {"SIGTSTP", [](RemrunSession& s) { s.signal_remrun(SIGTSTP); }},
    {"SIGSTOP", [](RemrunSession& s) { s.signal_remrun(SIGSTOP); }},
};

struct RemrunJobControl : ::testing::TestWithParam<RemrunStop> {};

TEST_P(RemrunJobControl, StopAndFg) {
    RemrunSession s;
    ASSERT_TRUE(s.start_remrun(100)) << s.pane.screen();
    GetParam().stop(s);
    ASSERT_TRUE(s.pane.wait_for("Stopped")) << s.pane.screen();
    s.type("stty -g > stopped");
    ASSERT_TRUE(file_has(s.path("stopped"), ":"));
    EXPECT_EQ(read_file(s.path("stopped")), read_file(s.path("before")));
    s.type("fg");
    pause_ms(500);
    for (int i = 0; i < 40 && !s.raw_now(); ++i) pause_ms(50);
    EXPECT_TRUE(s.raw_now()) << s.modes_now();
    s.pane.keys({"C-c"});
    EXPECT_EQ(s.program_status(), 1) << s.pane.screen();
    EXPECT_TRUE(s.modes_given_back()) << s.pane.screen();
    EXPECT_TRUE(s.ctrl_c_interrupts("AFTER")) << s.pane.screen();
}

INSTANTIATE_TEST_SUITE_P(EveryStop, RemrunJobControl, ::testing::ValuesIn(kRemrunStops),
                         [](const ::testing::TestParamInfo<RemrunStop>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
