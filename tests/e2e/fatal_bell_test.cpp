// The bell after TVLDEBUG's fatal message, in a real terminal: tvldebug runs in a tmux window
// that is not the current one, where a bell raises the window's bell flag; its bytes are kept
// to see that the bell follows the message, which follows the terminal's modes given back.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <thread>

#include "tests/e2e/tmux.h"
#include "tests/support/proc.h"

namespace {

struct FatalCase {
    const char* name;
    const char* args;      // after "tvldebug"
    const char* message;   // on standard error
    bool emulator;         // the socket leads to a private emulator
    bool quiet;            // option q: no bell
    bool step;             // F7 on the main window's first line
};

const FatalCase kCases[] = {
    {"ZeroByteScript", "empty.tvl", "File empty.tvl Has Zero Bytes - Cannot Be Processed!", true, false, false},
    {"CallOfAZeroByteScript", "main.tvl", "File empty.tvl Has Zero Bytes - Cannot Be Processed!", true, false, true},
    {"NoEmulator", "main.tvl", "Talvane Not Installed Or Not In Background Mode!", false, false, false},
    {"BadOption", "-x main.tvl", "Unrecognized Option Character x!", false, false, false},
    {"QuietZeroByteScript", "-q empty.tvl", "File empty.tvl Has Zero Bytes - Cannot Be Processed!", true, true, false},
    {"QuietBeforeABadOption", "-qx main.tvl", "Unrecognized Option Character x!", false, true, false},
};

void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }

struct FatalBell : ::testing::TestWithParam<FatalCase> {};

TEST_P(FatalBell, RingsAfterTheMessageUnlessQuiet) {
    const FatalCase& c = GetParam();
    Emulator emu;
    ASSERT_TRUE(emu.start({"/W", "--host", "builtin", "--hot-key", "CTRL-]"}));
    std::string dir = emu.dir;
    std::vector<std::string> env = emu.env();
    if (!c.emulator) env = {"TALVANE_SOCKET=" + dir + "/none.sock"};
    write_file(dir + "/empty.tvl", "");
    write_file(dir + "/main.tvl", "CALL empty.tvl\nLET V5 = 'after'\n");

    TmuxPane pane;
    std::string cmd = "cd '" + dir + "' && " + bin_path("tvldebug") + " " + c.args +
                      "; s=$?; echo ALL-WRITTEN; (exit $s)";
    ASSERT_TRUE(pane.start_in_background(cmd, env));
    if (c.step) {
        ASSERT_TRUE(pane.wait_for("f9=Run")) << pane.screen();
        pane.keys({"F7"});
    }
    EXPECT_EQ(pane.wait_exit(), 1) << pane.screen();
    // Whatever tvldebug wrote has reached tmux once the line after it shows.
    ASSERT_TRUE(pane.wait_for("ALL-WRITTEN")) << pane.screen();
    std::string raw;
    for (int i = 0; i < 100 && (raw = pane.raw_output()).find("ALL-WRITTEN") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    bool flagged = pane.bell_flag();
    for (int i = 0; i < 50 && !flagged && !c.quiet; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        flagged = pane.bell_flag();
    }
    EXPECT_EQ(flagged, !c.quiet);

    size_t message = raw.rfind(c.message);
    ASSERT_NE(message, std::string::npos) << raw;
    size_t bell = raw.find('\a');
    if (c.quiet) {
        EXPECT_EQ(bell, std::string::npos) << raw;
        return;
    }
    // One bell, after the message; the screen (when there was one) was left before both.
    EXPECT_GT(bell, message) << raw;
    EXPECT_EQ(raw.find('\a', bell + 1), std::string::npos) << raw;
    if (c.step) {
        EXPECT_LT(raw.rfind("\x1b[?1049l"), message) << raw;
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, FatalBell, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FatalCase>& i) { return std::string(i.param.name); });

}  // namespace
