// tvldebug in a real terminal (tmux) against a private talvane, for what needs typed keys:
// the nesting limit that the emulator's version fixes, and the Shift-F6 single command.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/e2e/tmux.h"
#include "tests/support/proc.h"

namespace {

struct Terminal : ::testing::Test {
    Emulator emu;
    TmuxPane pane;

    void start(const std::string& version, const std::string& script) {
        ASSERT_TRUE(emu.start({"/W", "--api-version", version, "--hot-key", "CTRL-]"}));
        write_file(emu.dir + "/R.TVL", script);
        std::string cmd = "cd '" + emu.dir + "' && " + bin_path("tvldebug") + " -q R.TVL";
        ASSERT_TRUE(pane.start(cmd, emu.env()));
        ASSERT_TRUE(pane.wait_for("f9=Run")) << pane.screen();
    }

    // Waits until screen row `row` (1-based; 0 for any row) shows `text`.
    bool wait_row(int row, const std::string& text, int timeout_ms = 10000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < end) {
            if (row == 0 && pane.screen().find(text) != std::string::npos) return true;
            auto rows = pane.lines();
            if (row > 0 && static_cast<int>(rows.size()) >= row &&
                rows[row - 1].find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Waits until `text` is no longer on the screen.
    bool wait_gone(const std::string& text, int timeout_ms = 10000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < end) {
            if (pane.screen().find(text) == std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Presses `key` until row `row` shows `text`: a key typed while the program is busy
    // is dropped (the key loop discards typed-ahead keys), so it is typed again.
    bool press_until(const std::string& key, int row, const std::string& text) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            pane.keys({key});
            if (wait_row(row, text, 1000)) return true;
        }
        return false;
    }

    // Opens one more level with F7 on a self-calling GOSUB; its title is on row `level` + 1.
    void enter_level(int level) {
        ASSERT_TRUE(press_until("F7", level + 1, "GOSUB SUB")) << level << "\n" << pane.screen();
    }

    // Shift-F6 with `command` typed at the prompt.
    void single_command(const std::string& command) {
        ASSERT_TRUE(press_until("S-F6", 0, "Enter The Talvane Command To Be Executed"))
            << pane.screen();
        // One character at a time: the editor, too, drops keys typed ahead of its wait.
        for (size_t i = 0; i < command.size(); ++i) {
            std::string shown = command.substr(0, i + 1) + "\u2591";   // then the empty field
            bool typed = false;
            for (int attempt = 0; attempt < 10 && !typed; ++attempt) {
                // tmux takes a lone ";" as its command separator.
                if (command[i] == ';') pane.keys({"\\;"});
                else pane.text(command.substr(i, 1));
                typed = wait_row(0, shown, 1000);
            }
            ASSERT_TRUE(typed) << command << "\n" << pane.screen();
        }
        pane.keys({"Enter"});
        ASSERT_TRUE(wait_gone("Enter The Talvane Command To Be Executed")) << pane.screen();
    }
};

const char* kRecursive = "GOSUB SUB\n:SUB\nGOSUB SUB\n";

TEST_F(Terminal, Version419AllowsFiveLevels) {
    start("419", kRecursive);
    for (int level = 1; level <= 4; ++level) enter_level(level);
    ASSERT_TRUE(press_until("F7", 0, "Too Many Nested Levels Deep -- Any Key Aborts Debug Session!"))
        << pane.screen();
    pane.keys({"Enter"});
    EXPECT_EQ(pane.wait_exit(), 0);
}

TEST_F(Terminal, Version420AllowsTenLevels) {
    start("420", kRecursive);
    for (int level = 1; level <= 9; ++level) enter_level(level);
    ASSERT_TRUE(press_until("F7", 0, "Too Many Nested Levels Deep")) << pane.screen();
    pane.keys({"Enter"});
    EXPECT_EQ(pane.wait_exit(), 0);
}

TEST_F(Terminal, SingleCommandByClass) {
    start("450", "LET V5 = 'one'\n");
    for (const char* refused : {"GOTO LOOP", "IF V1 = 2", "CHDIR TEMP", "; note", ":LABEL"}) {
        single_command(refused);
        ASSERT_TRUE(pane.wait_for("Command Cannot Be Processed Via This Function. Sorry!"))
            << refused << "\n" << pane.screen();
        pane.keys({"Enter"});
        ASSERT_TRUE(wait_gone("Sorry!")) << pane.screen();
    }
    single_command("SET LITERAL-ESCAPE ~");
    single_command("TRANSMIT 'hello'");
    single_command("SET NOSUCHSETTING 1");
    ASSERT_TRUE(pane.wait_for("Error Detected While Executing Command.")) << pane.screen();
    pane.keys({"Enter"});
    ASSERT_TRUE(wait_gone("Error Detected")) << pane.screen();
    pane.keys({"F8"});
    EXPECT_EQ(pane.wait_exit(), 0);
    std::string j = emu.read_journal();
    EXPECT_NE(j.find("api_execute \"SET LITERAL-ESCAPE ~\" -> 0"), std::string::npos) << j;
    EXPECT_NE(j.find("api_execute \"TRANSMIT 'hello'\""), std::string::npos) << j;
    for (const char* refused : {"GOTO LOOP", "IF V1 = 2", "CHDIR TEMP", "; note", ":LABEL"})
        EXPECT_EQ(j.find(refused), std::string::npos) << refused;
}

}  // namespace
