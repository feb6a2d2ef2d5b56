// --help and --version of the four programs: the answer on the standard output, status 0,
// and no request reaches the emulator. A link named after a host command passes them on.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/proc.h"
#include "tvl_version.h"

namespace {

// Gives each test a fresh emulator with the builtin host, then runs the programs against it and
// judges them by exit status, output and the emulator's journal. The journal serves both ways:
// without api_ in it, the options were answered locally, and with the command text in it, the
// request was passed on. When the emulator does not start, the assertion in SetUp keeps the test
// body from running.
struct StandardOptions : ::testing::Test {
    Emulator emu;
    void SetUp() override { ASSERT_TRUE(emu.start({"/W", "--host", "builtin"})); }
    bool emulator_asked() const { return emu.read_journal().find("api_") != std::string::npos; }
};

TEST_F(StandardOptions, HelpAndVersionOfEveryProgram) {
    struct Case {
        const char* program;
        const char* help_starts;
    };
    const Case cases[] = {
        {"tvldebug", "Usage: tvldebug"},
        {"remrun", "Usage: NAME"},
        {"qsubmit", "Usage: qsubmit"},
        {"talvane", "Usage: talvane"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        ProcResult help = run_program({bin_path(c.program), "--help"}, emu.env());
        EXPECT_EQ(help.status, 0);
        // rfind from position 0 matches only at the very start, so a warning printed ahead of the
        // usage text fails here.
        EXPECT_EQ(help.out.rfind(c.help_starts, 0), 0u) << help.out;
        EXPECT_EQ(help.err, "");
        ProcResult version = run_program({bin_path(c.program), "--version"}, emu.env());
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, std::string(c.program) + " " + TVL_VERSION + "\n");
        EXPECT_EQ(version.err, "");
    }
    // Checked after all the runs above, so a request from any one of them shows.
    EXPECT_FALSE(emulator_asked()) << emu.read_journal();
    // tvldebug's help names its forms.
    std::string help = run_program({bin_path("tvldebug"), "--help"}, emu.env()).out;
    for (const char* form : {"--batch", "--check", "--dap"})
        EXPECT_NE(help.find(std::string("tvldebug ") + form), std::string::npos) << form;
}

TEST_F(StandardOptions, ALinkSendsThemToTheHost) {
    std::string link = emu.dir + "/SHOWTIME";
    ASSERT_EQ(symlink(bin_path("remrun").c_str(), link.c_str()), 0);
    ProcResult r = run_program({link, "--version"}, emu.env());
    // The same binary called through the link must not answer with its own version line.
    EXPECT_NE(r.out, std::string("remrun ") + TVL_VERSION + "\n");
    EXPECT_NE(emu.read_journal().find("SHOWTIME --version"), std::string::npos)
        << emu.read_journal();
}

// The emulator's version digits moved to --api-version.
TEST_F(StandardOptions, ApiVersionSetsTheVersionDigits) {
    // The digits are set when an emulator starts, so this test needs a second one beside the
    // fixture's.
    Emulator old;
    ASSERT_TRUE(old.start({"/W", "--api-version", "419"}));
    ProcResult r = run_program({bin_path("qsubmit"), "/I", "LET V1 = 1"}, old.env());
    EXPECT_EQ(r.status, 0) << r.out;
    // 4.5 is three characters long but not three digits, so a check of the length alone would let
    // it through.
    ProcResult bad = run_program({bin_path("talvane"), "--api-version", "4.5"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--api-version wants three digits"), std::string::npos) << bad.err;
}

}  // namespace
