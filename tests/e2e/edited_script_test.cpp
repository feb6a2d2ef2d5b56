// A script rewritten in place (same file, same length) while TVLDEBUG shows it: without option
// f every line is read again from the file when it runs, is drawn or is searched; with f the
// copy made at the start is debugged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/e2e/tmux.h"
#include "tests/support/proc.h"

namespace {

const char* kBefore = "LET V5 = 'one'\nLET V6 = 'two'\nLET V7 = 'six'\n";
const char* kAfter = "LET V5 = 'uno'\nLET V6 = 'dos'\nLET V7 = 'tre'\n";

struct EditedScript : ::testing::TestWithParam<bool> {};   // option f

bool wait_until(const TmuxPane& pane, int row, const std::string& text) {
    for (int i = 0; i < 200; ++i) {
        auto rows = pane.lines();
        if (rows.size() > static_cast<size_t>(row) && rows[static_cast<size_t>(row)].find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

TEST_P(EditedScript, RunsDrawsAndSearchesTheFileOrItsCopy) {
    bool scratch = GetParam();
    Emulator emu;
    ASSERT_TRUE(emu.start({"/W", "--host", "builtin", "--hot-key", "CTRL-]"}));
    std::string path = emu.dir + "/edit.tvl";
    write_file(path, kBefore);
    TmuxPane pane;
    ASSERT_TRUE(pane.start("cd '" + emu.dir + "' && " + bin_path("tvldebug") +
                               (scratch ? " -qf" : " -q") + " edit.tvl",
                           emu.env()));
    ASSERT_TRUE(pane.wait_for("LET V7 = 'six'")) << pane.screen();

    // Written over in place: the same inode, the same length, so the index still fits.
    struct stat before, after;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, kAfter, strlen(kAfter), 0), static_cast<ssize_t>(strlen(kAfter)));
    close(fd);
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    ASSERT_EQ(before.st_ino, after.st_ino);

    pane.keys({"F7"});
    ASSERT_TRUE(wait_until(pane, 0, "Line 0002")) << pane.screen();
    pane.keys({"F7"});
    ASSERT_TRUE(wait_until(pane, 0, "Line 0003")) << pane.screen();
    const char* shown[] = {"LET V5 = 'uno'", "LET V6 = 'dos'", "LET V7 = 'tre'"};
    const char* kept[] = {"LET V5 = 'one'", "LET V6 = 'two'", "LET V7 = 'six'"};
    auto rows = pane.lines();
    ASSERT_GE(rows.size(), 5u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rows[static_cast<size_t>(i) + 1].rfind(scratch ? kept[i] : shown[i], 0), 0u) << pane.screen();

    pane.keys({"F3"});
    ASSERT_TRUE(pane.wait_for("Supply A String To Be Sought")) << pane.screen();
    pane.paste("'tre'");   // pasted: keys typed ahead of the field's wait are dropped
    ASSERT_TRUE(wait_until(pane, 10, "'tre'")) << pane.screen();
    pane.keys({"Enter"});
    if (scratch) {
        ASSERT_TRUE(pane.wait_for("String Not Found!")) << pane.screen();
        // A key typed before the box waits is dropped: Enter until the box has gone.
        for (int i = 0; i < 20 && pane.screen().find("String Not Found!") != std::string::npos; ++i) {
            pane.keys({"Enter"});
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    } else {
        EXPECT_TRUE(wait_until(pane, 1, "LET V7 = 'tre'")) << pane.screen();   // the page moves to it
    }

    pane.keys({"F8"});
    EXPECT_EQ(pane.wait_exit(), 0);
    std::string j = emu.read_journal();
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(j.find(std::string("api_execute \"") + (scratch ? kept[i] : shown[i]) + "\""), std::string::npos) << j;
        EXPECT_EQ(j.find(scratch ? shown[i] : kept[i]), std::string::npos) << j;
    }
}

INSTANTIATE_TEST_SUITE_P(Option, EditedScript, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return std::string(i.param ? "F" : "NoF"); });

}  // namespace
