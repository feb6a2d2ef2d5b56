// talvane --record and --host replay: as processes: REMRUN runs recorded against the builtin
// host and replayed, a changed command that diverges (the journal and standard error say
// so, REMRUN gets no response), a recorder killed outright whose recording still plays, and
// the start refused for a broken recording or options.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/support/proc.h"

namespace {

bool contains(const std::string& hay, const std::string& needle) {
    return hay.find(needle) != std::string::npos;
}

struct RecordProcessTest : ::testing::Test {
    std::string dir, rec;
    void SetUp() override {
        dir = make_temp_dir();
        rec = dir + "/showtime.rec";
    }
    void TearDown() override {
        int rc = system(("rm -rf '" + dir + "'").c_str());
        (void)rc;
    }
    // REMRUN through a link named after the host command.
    ProcResult remrun(const Emulator& emu, const std::string& name, const std::vector<std::string>& args = {}) {
        std::string link = dir + "/" + name;
        unlink(link.c_str());
        EXPECT_EQ(symlink(bin_path("remrun").c_str(), link.c_str()), 0);
        std::vector<std::string> argv = {link};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, emu.env(), "", 30000);
    }
};

TEST_F(RecordProcessTest, RemrunRecordedThenReplayedThenDiverging) {
    ProcResult recorded;
    {
        Emulator emu;
        ASSERT_TRUE(emu.start({"/W", "--record", rec}));
        recorded = remrun(emu, "SHOWTIME");
        EXPECT_TRUE(contains(recorded.out, " AM") || contains(recorded.out, " PM")) << recorded.out;
        EXPECT_TRUE(contains(emu.read_journal(), "record: started \"" + rec + "\""));
    }
    std::string text = read_file(rec);
    EXPECT_EQ(text.rfind("talvane-recording 1\n", 0), 0u) << text;
    EXPECT_TRUE(contains(text, " send \"SHOWTIME \\r\"\n")) << text;
    EXPECT_TRUE(contains(text, " end\n")) << text;   // written when talvane ended

    for (const char* speed : {"0", "1"}) {
        Emulator emu;
        ASSERT_TRUE(emu.start({"/W", "--host", "replay:" + rec, "--replay-speed", speed}));
        ProcResult again = remrun(emu, "SHOWTIME");
        EXPECT_EQ(again.status, recorded.status) << speed;
        EXPECT_EQ(again.out, recorded.out) << speed;   // the recorded time, too
    }

    Emulator emu;
    ASSERT_TRUE(emu.start({"/W", "--host", "replay:" + rec, "--replay-speed", "0"}));
    ProcResult changed = remrun(emu, "SHOWME");
    EXPECT_EQ(changed.status, 1);
    EXPECT_TRUE(contains(changed.out, "No response")) << changed.out;
    std::string divergence = "replay diverged at " + rec + ":";
    std::string journal = emu.read_journal();
    EXPECT_TRUE(contains(journal, divergence)) << journal;
    EXPECT_TRUE(contains(journal, "expected \"SHOWTIME \\r\", sent \"SHOWME \\r\"; host link dropped"))
        << journal;
    std::string err = read_file(emu.dir + "/talvane.err");
    EXPECT_TRUE(contains(err, "talvane: " + divergence)) << err;
}

// A recorder killed outright has flushed every event: what it wrote plays back as it is.
TEST_F(RecordProcessTest, KilledRecorderLeavesAPlayableRecording) {
    ProcResult recorded;
    {
        Emulator emu;
        ASSERT_TRUE(emu.start({"/W", "--record", rec}));
        recorded = remrun(emu, "SHOWTIME");
        ASSERT_EQ(kill(emu.pid, SIGKILL), 0);
        waitpid(emu.pid, nullptr, 0);
        emu.pid = -1;
    }
    std::string text = read_file(rec);
    EXPECT_TRUE(contains(text, " send \"SHOWTIME \\r\"\n")) << text;
    EXPECT_FALSE(contains(text, " end\n")) << text;
    Emulator emu;
    ASSERT_TRUE(emu.start({"/W", "--host", "replay:" + rec, "--replay-speed", "0"})) << text;
    ProcResult again = remrun(emu, "SHOWTIME");
    EXPECT_EQ(again.status, recorded.status);
    EXPECT_EQ(again.out, recorded.out) << text;
}

TEST_F(RecordProcessTest, BrokenRecordingsAndOptionsRefuseTheStart) {
    write_file(rec, "talvane-recording 1\n0.000 open \"builtin\"\n0.5 recv \"half");
    write_file(dir + "/v9.rec", "talvane-recording 9\n");
    std::string t = bin_path("talvane");
    std::string sock = dir + "/api.sock";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string error;
    };
    const Case cases[] = {
        {{"--host", "replay:" + rec}, 1, rec + ":3: the line has no line end"},
        {{"--host", "replay:" + dir + "/v9.rec"}, 1, dir + "/v9.rec:1: recording format version 9"},
        {{"--host", "replay:" + dir + "/none.rec"}, 1, "cannot open the recording"},
        {{"--record", dir + "/no/dir/x.rec"}, 1, "cannot create the recording"},
        {{"--record", ""}, 2, "recording file name is empty"},
        {{"--replay-speed", "-1"}, 2, "--replay-speed wants a number from 0 to 1000"},
        {{"--replay-speed", "fast"}, 2, "--replay-speed wants a number"},
        {{"--replay-exact=yes"}, 2, "option '--replay-exact' takes no value"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {t, "/W", "--foreground", "--socket", sock};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ProcResult r = run_program(argv, {}, "", 10000);
        EXPECT_EQ(r.status, c.status) << c.error;
        EXPECT_TRUE(contains(r.err, "talvane: " + c.error)) << r.err;
        EXPECT_NE(access(sock.c_str(), F_OK), 0) << c.error;
    }
}

// A named pipe as the recording to play, the recording to write or the journal hung the
// start for good (resident or not), in a child that held off SIGTERM, SIGINT and SIGHUP. Each
// is refused at once with the error SEND gives for one.
TEST_F(RecordProcessTest, NamedPipesRefuseTheStartAtOnce) {
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string t = bin_path("talvane");
    std::string sock = dir + "/api.sock";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--host", "replay:" + fifo}, "cannot open the recording " + fifo},
        {{"--record", fifo}, "cannot create the recording " + fifo},
        {{"--journal", fifo}, "cannot open journal " + fifo},
    };
    for (const auto& [args, error] : cases) {
        for (bool resident : {true, false}) {
            std::vector<std::string> argv = {t, "/W", "--socket", sock};
            if (!resident) argv.push_back("--foreground");
            argv.insert(argv.end(), args.begin(), args.end());
            ProcResult r = run_program(argv, {}, "", 10000);
            EXPECT_EQ(r.status, 1) << error << (resident ? " resident" : "");
            EXPECT_TRUE(contains(r.err, "talvane: " + error + ": is not a regular file")) << r.err;
            EXPECT_NE(access(sock.c_str(), F_OK), 0) << error;
        }
    }
}

}  // namespace
