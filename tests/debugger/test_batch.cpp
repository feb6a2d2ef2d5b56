// tvldebug --batch as a process against a private talvane: the trace lines and message
// lines on standard error, DISPLAY's text on standard output, and the exit statuses 0 (the end), 1 (a failed line) and 2 (no
// start).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/proc.h"

// Scripts are written into dir and named without a path, which is why the expected lines read
// "MAIN.TVL:1" and not a temporary directory's name. GoogleTest builds a new fixture for each
// test, so no scripts or journal carry over from one test to the next.
struct Batch : ::testing::Test {
    Emulator emu;
    std::string dir = make_temp_dir();
    // A fatal failure here keeps the test body from running, so no test goes on without its
    // emulator; TearDown still runs and removes the directory.
    void SetUp() override { ASSERT_TRUE(emu.start()); }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE();
    }
    // Callers pass only options and script names; the program and --batch are put in front of
    // them, which is why args is taken by value. Without a socket the run talks to the fixture's
    // emulator; a test names another to reach a different one or none at all.
    ProcResult run(std::vector<std::string> args, std::string socket = "") {
        args.insert(args.begin(), {bin_path("tvldebug"), "--batch"});
        return run_program(args, {"TALVANE_SOCKET=" + (socket.empty() ? emu.socket : socket)}, "",
                           20000, dir);
    }
};

TEST_F(Batch, TraceAndMessageLinesInTheCompilerFormat) {
    write_file(dir + "/MAIN.TVL",
               "; start\nLET V5 = 3\nIF V5 = 3\n  CALL SUB.TVL x\nENDIF\nDISPLAY 'done'\n");
    write_file(dir + "/SUB.TVL", "LET V6 = '$1'\nWAIT 0:0:0\nRETURN\n");
    ProcResult r = run({"MAIN.TVL"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "done\n");   // DISPLAY's text; the trace stays on standard error
    EXPECT_EQ(r.err,
              "MAIN.TVL:1: ; start\n"
              "MAIN.TVL:2: LET V5 = 3\n"
              "MAIN.TVL:3: IF V5 = 3\n"
              "MAIN.TVL:4:   CALL SUB.TVL x\n"
              "SUB.TVL:1: LET V6 = '$1'\n"
              "SUB.TVL:2: WAIT 0:0:0\n"
              "SUB.TVL:3: RETURN\n"
              "MAIN.TVL:6: DISPLAY 'done'\n"
              "MAIN.TVL:6: note: the script ended\n");
    // The trace shows only source text, so the journal has to prove that the CALL's argument x
    // reached the emulator as V1.
    EXPECT_NE(emu.read_journal().find("api_set_variable V1 \"x\""), std::string::npos);
}

TEST_F(Batch, ExitStatusTellsTheOutcome) {
    write_file(dir + "/OK.TVL", "LET V5 = 1\nSTOP\nLET V5 = 2\n");
    write_file(dir + "/EXIT.TVL", "EXIT\n");
    write_file(dir + "/BAD.TVL", "LET V5 = 1\nLET V5 = (\nLET V5 = 2\n");
    write_file(dir + "/CONT.TVL", "CONTINUE\nLET V5 = (\nLET V5 = 2\n");
    write_file(dir + "/BADCMD.TVL", "NOSUCHWORD\n");
    write_file(dir + "/LAST.TVL", "LET V5 = 1\nLET V5 = (\n");
    write_file(dir + "/ACCEPT.TVL", "ACCEPT\nLET V5 = 2\n");
    write_file(dir + "/SHELL.TVL", "SHELL\nLET V5 = 2\n");
    write_file(dir + "/EMPTY.TVL", "");
    // A named pipe would block its open for good.
    ASSERT_EQ(mkfifo((dir + "/fifo.tvl").c_str(), 0600), 0);
    write_file(dir + "/CALLFIFO.TVL", "CALL fifo.tvl\nLET V5 = 2\n");
    write_file(dir + "/NAMEFIFO.TVL", "fifo.tvl\nLET V5 = 2\n");   // an implicit invoke
    struct Case {
        std::vector<std::string> args;
        std::string socket;
        int status;
        std::string last_line;
        std::string error_line = "";   // a failed line's message, before the last line
    } cases[] = {
        {{"OK.TVL"}, "", 0, "OK.TVL:2: note: the script ended"},
        {{"EXIT.TVL"}, "", 0, "EXIT.TVL:1: note: the script ended by EXIT: the emulator is to be ended as well (talvane --stop or its hot key)"},
        {{"BAD.TVL"}, "", 1, "tvldebug: a line failed at BAD.TVL:2", "BAD.TVL:2: error: Error -- Bad Syntax."},
        // A failed last line ends the script, and still fails the run.
        {{"LAST.TVL"}, "", 1, "tvldebug: a line failed at LAST.TVL:2", "LAST.TVL:2: note: the script ended"},
        {{"CONT.TVL"}, "", 0, "CONT.TVL:3: note: the script ended"},
        {{"BADCMD.TVL"}, "", 1, "tvldebug: a line failed at BADCMD.TVL:1",
         "BADCMD.TVL:1: error: Bad Command NOSUCHWORD Found! -- Debug Session Terminated!"},
        {{"ACCEPT.TVL"}, "", 1, "tvldebug: a line failed at ACCEPT.TVL:1",
         "ACCEPT.TVL:1: error: ACCEPT Needs A Person At The Terminal -- Not Possible Without A Screen!"},
        {{"SHELL.TVL"}, "", 1, "tvldebug: a line failed at SHELL.TVL:1",
         "SHELL.TVL:1: error: SHELL Without A Command Needs A Person At The Terminal -- Not Possible Without A Screen!"},
        {{"NOSUCH.TVL"}, "", 2, "Could Not Open Input File NOSUCH.TVL!"},
        {{"EMPTY.TVL"}, "", 2, "File EMPTY.TVL Has Zero Bytes - Cannot Be Processed!"},
        {{"fifo.tvl"}, "", 2, "Could Not Open Input File fifo.tvl! (fifo.tvl: is not a regular file)"},
        {{"CALLFIFO.TVL"}, "", 1, "tvldebug: a line failed at CALLFIFO.TVL:1",
         "CALLFIFO.TVL:1: error: fifo.tvl: is not a regular file"},
        {{"NAMEFIFO.TVL"}, "", 1, "tvldebug: a line failed at NAMEFIFO.TVL:1",
         "NAMEFIFO.TVL:1: error: fifo.tvl: is not a regular file"},
        {{}, "", 2, "You Must Specify At Least A Filename To Debug!"},
        {{"-z", "OK.TVL"}, "", 2, "Unrecognized Option Character z!"},
        {{"OK.TVL"}, dir + "/none.sock", 2, "Talvane Not Installed Or Not In Background Mode!"},
    };
    for (const Case& c : cases) {
        // The case without arguments has no first element to name.
        std::string shown = c.args.empty() ? "(none)" : c.args[0];
        ProcResult r = run(c.args, c.socket);
        EXPECT_EQ(r.status, c.status) << shown << "\n" << r.err;
        EXPECT_EQ(r.out, "") << shown;
        std::string err = r.err;
        while (!err.empty() && err.back() == '\n') err.pop_back();
        // Works for a single line too: rfind then gives npos, and npos + 1 wraps to 0, so the
        // whole text is compared. This needs the trailing newlines gone, or the last line would
        // come out empty.
        EXPECT_EQ(err.substr(err.rfind('\n') + 1), c.last_line) << shown << "\n" << r.err;
        EXPECT_NE(err.find(c.error_line), std::string::npos) << shown << "\n" << r.err;
    }
    // Every end gave the emulator its settings back.
    std::string journal = emu.read_journal();
    // The counts cover all the runs above that reached the fixture's emulator, as they share one
    // journal.
    size_t yes = 0, no = 0;
    for (size_t at = 0; (at = journal.find("SET EXITS-DISABLED YES", at)) != std::string::npos; ++at) ++yes;
    for (size_t at = 0; (at = journal.find("SET EXITS-DISABLED NO", at)) != std::string::npos; ++at) ++no;
    // Without this check, a journal with neither setting would pass the next one as 0 >= 0.
    EXPECT_GT(yes, 0u);
    EXPECT_GE(no, yes);
}

// A host line that fails because a replay host diverged names the divergence on the trace,
// as the emulator tells it; a link that a replay closed at its recording's end names none.
TEST_F(Batch, AReplayDivergenceIsNamedOnTheTrace) {
    write_file(dir + "/hello.rec", "talvane-recording 1\n0.000 open \"builtin\"\n0.001 send \"HELLO\\r\"\n"
                                   "0.002 recv \"HI\\r\\n\"\n0.003 end\n");
    write_file(dir + "/done.rec", "talvane-recording 1\n0.000 open \"builtin\"\n0.001 end\n");
    write_file(dir + "/GREET.TVL", "TRANSMIT 'GOODBYE^m'\nREADHOST 0:0:2 V1\n");
    const struct {
        const char* recording;
        // Matched as one unbroken piece, so for done.rec the summary line directly after the error
        // proves that no divergence note came between. In the hello.rec note, GOODBY is six
        // characters, as many as HELLO and its carriage return.
        std::string failed;   // the failed line's error and what follows it
    } cases[] = {
        {"hello.rec", "GREET.TVL:2: error: Transmit Error. CTS or DSR Required; If Modem Connection, No DCD Present.\n"
                      "GREET.TVL:2: note: replay diverged at " + dir + "/hello.rec:3: expected \"HELLO\\r\", sent \"GOODBY\"\n"},
        {"done.rec", "GREET.TVL:1: error: Transmit Error. CTS or DSR Required; If Modem Connection, No DCD Present.\n"
                     "tvldebug: a line failed at GREET.TVL:1\n"},
    };
    for (const auto& c : cases) {
        // The recording is chosen when the emulator starts, so each case needs its own, and its
        // socket is passed to run in place of the fixture's.
        Emulator replay;
        ASSERT_TRUE(replay.start({"/W", "--host", std::string("replay:") + dir + "/" + c.recording, "--replay-speed", "0"}));
        ProcResult r = run({"GREET.TVL"}, replay.socket);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.failed), std::string::npos) << c.recording << "\n" << r.err;
    }
}
