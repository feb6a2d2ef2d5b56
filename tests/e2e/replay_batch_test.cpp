// The regression test of a script against a recording, as a user runs it from the shell:
// the README's commands for the demo (--check, a replay of examples/demo.rec, --batch) as
// written, and a session recorded with --batch, replayed, then diverging after a change.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/proc.h"

namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string last_line(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);
}

struct ReplayBatch : ::testing::Test {
    std::string dir = make_temp_dir();
    std::string socket = dir + "/sock/api.sock";
    std::string bin = bin_path("talvane").substr(0, bin_path("talvane").rfind('/') + 1);

    // A copy of examples/, so that the runs write their files outside the source tree.
    void SetUp() override {
        std::string cmd = "cp -r '" + std::string(TVL_SOURCE_DIR) + "/examples' '" + dir + "/examples'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    void TearDown() override {
        run_program({bin + "talvane", "--stop"}, {"TALVANE_SOCKET=" + socket});
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE();
    }
    // Runs `script` in bash from `dir`, with build/bin/ standing for this build's programs.
    ProcResult shell(std::string script) {
        for (size_t at; (at = script.find("../build/bin/")) != std::string::npos;)
            script.replace(at, 13, bin);
        return run_program({"/bin/bash", "-c", script}, {"TALVANE_SOCKET=" + socket}, "", 60000, dir);
    }
};

const char* const DEMO_END = "demo.tvl:23: note: the script ended";

// The README's block, from its --check line to its end, runs as written.
TEST_F(ReplayBatch, TheReadmeCommandsRunAsWritten) {
    std::string readme = read_text(std::string(TVL_SOURCE_DIR) + "/README.md");
    size_t from = readme.find("    cd examples && ../build/bin/tvldebug --check demo.tvl");
    ASSERT_NE(from, std::string::npos) << "the README shows no --check of the demo";
    size_t to = readme.find("\n\n", from);
    std::string block = readme.substr(from, to - from);
    ASSERT_NE(block.find("--host replay:demo.rec"), std::string::npos) << block;
    ASSERT_NE(block.find("tvldebug --batch demo.tvl"), std::string::npos) << block;

    ProcResult r = shell(block);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // --check prints nothing, --batch its DISPLAY lines and then its status 0, the stop says
    // so, replay.err is empty.
    const std::string shown = "Logging on as USER.DEMO\nThe condition was true\nLocal file notes.txt\n";
    EXPECT_EQ(r.out.rfind(shown + "0\ntalvane: stopped the emulator (pid ", 0), 0u) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 5) << r.out;
    EXPECT_NE(r.err.find("demo.tvl:19: CALL subdemo.tvl $2\nsubdemo.tvl:1: "), std::string::npos) << r.err;
    EXPECT_EQ(last_line(r.err), DEMO_END) << r.err;
    EXPECT_EQ(read_text(dir + "/examples/replay.err"), "");
}

// Recorded once against the built-in host with --batch, the session replays with the same
// script; a script changed in one TRANSMIT fails, and the divergence names both texts.
TEST_F(ReplayBatch, RecordedThenReplayedThenChanged) {
    const std::string run = "cd examples && ../build/bin/tvldebug --batch demo.tvl USER.DEMO D@; "
                            "status=$?; ../build/bin/talvane --stop >/dev/null; exit $status";
    ProcResult rec = shell("cd examples && ../build/bin/talvane /W --host builtin --record mine.rec; cd ..; " + run);
    ASSERT_EQ(rec.status, 0) << rec.err;
    std::string recording = read_text(dir + "/examples/mine.rec");
    EXPECT_NE(recording.find(" send \"SHOWTIME\\r\"\n"), std::string::npos) << recording;

    const std::string replay = "cd examples && ../build/bin/talvane /W --host replay:mine.rec "
                               "--replay-speed 0 2>replay.err; cd ..; ";
    ProcResult again = shell(replay + run);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(last_line(again.err), DEMO_END) << again.err;
    EXPECT_EQ(read_text(dir + "/examples/replay.err"), "");

    ProcResult changed = shell("sed -i 's/SHOWTIME/SHOWDATE/' examples/demo.tvl; " + replay + run);
    EXPECT_EQ(changed.status, 1) << changed.err;
    EXPECT_EQ(last_line(changed.err).rfind("tvldebug: a line failed at ", 0), 0u) << changed.err;
    EXPECT_NE(changed.err.find(": error: "), std::string::npos) << changed.err;
    std::string divergence = read_text(dir + "/examples/replay.err");
    EXPECT_NE(divergence.find("talvane: replay diverged at mine.rec:"), std::string::npos) << divergence;
    EXPECT_NE(divergence.find("expected \"SHOWTIME\\r\", sent \"SHOWDATE\\r\""), std::string::npos) << divergence;
}

}  // namespace
