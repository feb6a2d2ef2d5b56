// The requests each program raises, frame by frame, and what it makes of requests that are
// not served, against the stand-in emulator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/proc.h"
#include "tests/support/standin.h"

namespace {

using Frames = std::vector<std::string>;

struct Program {
    std::vector<std::string> argv;   // argv[0]: the program's name in build/bin
    std::string argv0;               // the name it runs under, when not its own
};

const Program QSUBMIT_I = {{"qsubmit", "/I", "LET V1 = 1"}, ""};
const Program QSUBMIT_Q = {{"qsubmit", "/Q", "LET V1 = 1"}, ""};
const Program SHOWTIME = {{"remrun"}, "SHOWTIME"};   // remrun through a link
const Program TVLDEBUG = {{"tvldebug", "-q", "none.tvl"}, ""};

struct Case {
    const char* what;
    std::vector<std::string> mode;   // the stand-in's
    Program program;
    int status;
    std::string out;     // standard output (tvldebug: the start of standard error)
    Frames frames;       // every frame the stand-in received; empty: not compared
};

// Probes: P = 2A57 (the primary function), A = DE57 (the alternate). api_present probes,
// then the gate's first call probes again before its call goes out.
const std::string P = "2A57", A = "DE57";

const Case CASES[] = {
    {"qsubmit /I, all served", {}, QSUBMIT_I, 0, "",
     {P, P, "2A52 00", "2A52 05", "2A52 06", "2A52 0A"}},
    {"qsubmit /Q, all served", {}, QSUBMIT_Q, 0, "", {P, P, "2A52 00", "2A52 1B", "2A52 10"}},
    {"remrun, the host silent", {}, SHOWTIME, 1, "No response received from HP3000\n",
     {P, P, "2A52 00", "2A52 05", "2A52 06", "2A52 08", "2A52 06", "2A52 06", "2A52 09", "2A52 0A"}},
    // Only api_present is answered: the gate's probe fails and raises no call.
    {"qsubmit /I, the first probe only", {"--first-probe-only"}, QSUBMIT_I, 255,
     "<<<<Please restart Talvane with /W switch for API support>>>>\n", {P, P, A}},
    {"qsubmit /Q, the first probe only", {"--first-probe-only"}, QSUBMIT_Q, 255,
     "<<<<Please restart Talvane with /W switch for API support>>>>\n", {P, P, A}},
    {"remrun, the first probe only", {"--first-probe-only"}, SHOWTIME, 1,
     "Please start Talvane with /W switch for API support\n", {P, P, A, "DE52 0A"}},
    {"tvldebug, the first probe only", {"--first-probe-only"}, TVLDEBUG, 1,
     "Wrong Version Of Talvane Or Talvane Not Loaded With /W Switch!\n",
     {P, P, A, "DE52 05", "DE52 06", "DE52 0A", "DE52 02"}},
    // A full emulator: the message, and remrun still makes its leaving call (whose probe
    // is refused in turn, so no call follows).
    {"qsubmit, busy", {"--busy"}, QSUBMIT_I, 255, "emulator busy: too many connections\n", {P, A}},
    {"remrun, busy", {"--busy"}, SHOWTIME, 1, "emulator busy: too many connections\n", {P, A, P, A}},
    {"tvldebug, busy", {"--busy"}, TVLDEBUG, 1, "emulator busy: too many connections\n", {}},
    // A request not served is that operation's failure, an emulator gone after the check too.
    {"qsubmit /I, command mode not served", {"--unserved", "05"}, QSUBMIT_I, 255,
     "Talvane busy or not in terminal mode.\n", {P, P, "2A52 00", "2A52 05"}},
    {"qsubmit /I, the line not served", {"--unserved", "06"}, QSUBMIT_I, 255,
     "Error (-1) performing command.", {P, P, "2A52 00", "2A52 05", "2A52 06", "2A52 0A"}},
    {"qsubmit /Q, the line not queued", {"--unserved", "10"}, QSUBMIT_Q, 255,
     "Error queuing command.\n", {P, P, "2A52 00", "2A52 1B", "2A52 10", "2A52 0F"}},
    {"qsubmit /I, lost before command mode", {"--drop-after", "3"}, QSUBMIT_I, 255,
     "Talvane busy or not in terminal mode.\n", {P, P, "2A52 00", "2A52 05"}},
    {"qsubmit /I, lost during the line", {"--drop-after", "4"}, QSUBMIT_I, 255,
     "Error (-1) performing command.", {}},
    {"qsubmit /Q, lost before the queue", {"--drop-after", "4"}, QSUBMIT_Q, 255,
     "Error queuing command.\n", {P, P, "2A52 00", "2A52 1B", "2A52 10"}},
};

TEST(ProgramFrames, EachProgramRaisesItsRequestsAndReadsAnUnservedOneAsThatRequestsFailure) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        StandIn standin;
        ASSERT_TRUE(standin.start(c.mode));
        std::vector<std::string> argv = c.program.argv;
        argv[0] = bin_path(argv[0]);
        std::vector<std::string> env = standin.env();
        env.push_back("TVLDEBUG_HEADLESS=1");
        ProcResult r = run_program(argv, env, "", 20000, standin.dir, c.program.argv0);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        bool on_stderr = c.program.argv[0] == "tvldebug";
        EXPECT_EQ((on_stderr ? r.err : r.out).substr(0, c.out.size()), c.out) << r.out << r.err;
        if (!on_stderr) {
            EXPECT_EQ(r.out, c.out);
        }
        if (!c.frames.empty()) {
            EXPECT_EQ(standin.frames(), c.frames);
        }
    }
}

}  // namespace
