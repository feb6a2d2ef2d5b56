// End-to-end tests of the emulator's screen in a real terminal (tmux): a telnet host's prompt
// and answers, a full-screen program on a pty host drawn in colour at the terminal's size,
// and the screen re-opened after a burst of escape sequences.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/e2e/tmux.h"
#include "tests/support/proc.h"
#include "tests/support/telnetd.h"

constexpr int WIDTH = 100, HEIGHT = 30;

// Clears, writes in colour, draws a box in the bottom right corner of the window it is
// given (stty size) with DEC line drawing, and leaves the cursor at row 5, column 20. After
// a line is sent to it: 6 KB of coloured output and cursor moves, then one last state.
static const char* const DRAW_SCRIPT = R"(set -- $(stty size); r=$1; c=$2
printf '\033[2J\033[H\033[1;31mRED BOLD\033[0m \033[7mREVERSE\033[0m %sx%s' "$c" "$r"
printf '\033[%d;%dH\033(0lqqqqk\033(B' $((r-2)) $((c-6))
printf '\033[%d;%dH\033(0x\033(BHI  \033(0x\033(B' $((r-1)) $((c-6))
printf '\033[%d;%dH\033(0mqqqqj\033(B' $r $((c-6))
printf '\033[5;20H'
read x
i=0; while [ $i -lt 120 ]; do printf '\033[1;3%dm\033[%d;%dHXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX\033[0m' $((i%8)) $((i%20+1)) $((i%40+1)); i=$((i+1)); done
printf '\033[2J\033[10;30HFINAL STATE'
read y
)";

struct HostScreen : ::testing::Test {
    Emulator emu;
    std::string dir;
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    // The emulator's screen in a new tmux pane of WIDTH x HEIGHT.
    void show(TmuxPane& pane) {
        ASSERT_TRUE(pane.start(SCREEN_CLIENT, emu.env(), WIDTH, HEIGHT));
    }
    std::string cursor(const TmuxPane& pane) {
        ProcResult r = run_program({"/usr/bin/tmux", "-L", pane.server, "display-message", "-p",
                                    "-t", "t", "#{cursor_x},#{cursor_y}"});
        return r.out.substr(0, r.out.find('\n'));
    }
};

// The shell's prompt, a command and its answers as the screen shows them over telnet, and
// the same screen, cell for cell, over a pty running the same login.
TEST_F(HostScreen, ATelnetHostsPromptAndAnswersAtTheTerminalsSizeAsOnAPty) {
    TelnetServer server;
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no telnet server: " << why;
    std::vector<std::string> shown[2];
    for (int kind = 0; kind < 2; ++kind) {
        Emulator e;
        ASSERT_TRUE(e.start({"/W", "--host", kind == 0 ? server.spec() : "exec:" + server.dir + "/login"}));
        TmuxPane pane;
        ASSERT_TRUE(pane.start(SCREEN_CLIENT, e.env(), WIDTH, HEIGHT));
        ASSERT_TRUE(pane.wait_for(":")) << pane.screen();
        EXPECT_EQ(pane.lines()[0], ":") << kind;   // the prompt, its DC1 not shown
        EXPECT_EQ(cursor(pane), "1,0") << kind;
        pane.text("echo $TERM; stty size");
        pane.keys({"Enter"});
        ASSERT_TRUE(pane.wait_for("30 100")) << pane.screen();   // NAWS / the pty's size
        ASSERT_TRUE(pane.wait_for("\n:\n")) << pane.screen();    // the next prompt
        shown[kind] = pane.lines();
        EXPECT_EQ(cursor(pane), "1,3") << kind;
        pane.keys({"C-]"});
        EXPECT_EQ(pane.wait_exit(), 0);
    }
    std::vector<std::string> expect = {":echo $TERM; stty size", "vt100", "30 100", ":"};
    expect.resize(HEIGHT);
    EXPECT_EQ(shown[0], expect);
    EXPECT_EQ(shown[1], expect);
}

TEST_F(HostScreen, AFullScreenProgramOnAPtyHostAndARedrawAfterABurst) {
    write_file(dir + "/draw", DRAW_SCRIPT);
    write_file(dir + "/login", "#!/bin/sh\nPS1=\"$(printf ':\\021')\" exec sh -i\n");
    ASSERT_EQ(chmod((dir + "/login").c_str(), 0755), 0);
    ASSERT_TRUE(emu.start({"/W", "--host", "exec:" + dir + "/login"}));
    {
        TmuxPane pane;
        show(pane);
        ASSERT_TRUE(pane.wait_for(":")) << pane.screen();
        pane.text("sh " + dir + "/draw");
        pane.keys({"Enter"});
        ASSERT_TRUE(pane.wait_for("HI")) << pane.screen();
        std::vector<std::string> rows = pane.lines();
        ASSERT_EQ(rows.size(), static_cast<size_t>(HEIGHT));
        EXPECT_EQ(rows[0], "RED BOLD REVERSE 100x30");   // the pty's window is the terminal's
        EXPECT_EQ(rows[HEIGHT - 3], std::string(WIDTH - 7, ' ') + "┌────┐");
        EXPECT_EQ(rows[HEIGHT - 2], std::string(WIDTH - 7, ' ') + "│HI  │");
        EXPECT_EQ(rows[HEIGHT - 1], std::string(WIDTH - 7, ' ') + "└────┘");
        std::string coloured = pane.lines(true)[0];
        EXPECT_NE(coloured.find("\x1b[1m\x1b[31mRED BOLD"), std::string::npos) << coloured;
        EXPECT_NE(coloured.find("\x1b[7mREVERSE"), std::string::npos) << coloured;
        EXPECT_EQ(cursor(pane), "19,4");
        pane.keys({"C-]"});
        EXPECT_EQ(pane.wait_exit(), 0);
    }
    // Unwatched, the host draws 6 KB more and its last state; the screen re-opens on it (and
    // would show it as it comes if it came late).
    ProcResult q = run_program({bin_path("qsubmit"), "/I", "TRANSMIT '^m'"}, emu.env());
    ASSERT_EQ(q.status, 0) << q.out;
    TmuxPane again;
    show(again);
    ASSERT_TRUE(again.wait_for("FINAL STATE")) << again.screen();
    std::vector<std::string> rows = again.lines();
    for (int row = 0; row < HEIGHT; ++row)
        EXPECT_EQ(rows[static_cast<size_t>(row)], row == 9 ? std::string(29, ' ') + "FINAL STATE" : "")
            << "row " << row;
    EXPECT_EQ(cursor(again), "40,9");
    again.keys({"C-]"});
    EXPECT_EQ(again.wait_exit(), 0);
}
