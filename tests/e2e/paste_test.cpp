// Bracketed paste in a real terminal (tmux): a paste into the F3 and Shift-F6 fields arrives
// whole, up to the field's 80 characters; newlines, control characters and escape sequences
// in it are text, never keys, also in the key loop; no way out leaves the paste mode on.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "tests/e2e/shell_session.h"

namespace {

const char* kScript =
    "; paste\n"
    "LET V5 = 'one'\n"
    "LET V6 = 'two'\n"
    "LET V7 = 'find-this-needle here'\n";

const char* kCommandTitle = "Enter The Talvane Command To Be Executed";

struct Paste : ::testing::Test {
    Emulator emu;
    TmuxPane pane;

    // tvldebug in the pane, then (once it has ended) `cat -v` into the file "after", so that
    // what a paste sends once the debugger has gone can be seen.
    void open() {
        ASSERT_TRUE(emu.start({"/W", "--host", "builtin", "--hot-key", "CTRL-]"}));
        write_file(emu.dir + "/test.tvl", kScript);
        ASSERT_TRUE(pane.start("cd '" + emu.dir + "' && " + bin_path("tvldebug") +
                                   " -q test.tvl; echo ENDED; exec cat -v > after",
                               emu.env()));
        ASSERT_TRUE(pane.wait_for("f9=Run")) << pane.screen();
        pause_ms(300);
    }
    // Opens the field of `key` (titled `title`) and pastes `text` into it.
    void paste_into(const std::string& key, const std::string& title, const std::string& text) {
        pane.keys({key});
        ASSERT_TRUE(pane.wait_for(title)) << pane.screen();
        pane.paste(text);
    }
    std::string field_row() {   // the prompt band's edit field: row 11 of 25
        std::vector<std::string> rows = pane.lines();
        return rows.size() > 10 ? rows[10] : "";
    }
    bool field_shows(const std::string& text) {
        for (int i = 0; i < 100; ++i) {
            if (field_row().rfind(text, 0) == 0) return true;
            pause_ms(50);
        }
        return false;
    }
    // After the debugger: a paste reaches `cat` plain, without the paste markers.
    void expect_paste_mode_off() {
        ASSERT_TRUE(pane.wait_for("ENDED")) << pane.screen();
        pause_ms(300);
        pane.paste("PLAIN");
        pane.keys({"Enter"});
        for (int i = 0; i < 100 && read_file(emu.dir + "/after").find("PLAIN") == std::string::npos; ++i)
            pause_ms(50);
        EXPECT_EQ(read_file(emu.dir + "/after"), "PLAIN\n");
    }
};

TEST_F(Paste, IntoTheFindFieldArrivesWholeAndFinds) {
    open();
    paste_into("F3", "Supply A String To Be Sought", "find-this-needle");
    ASSERT_TRUE(field_shows("find-this-needle\u2591")) << pane.screen();
    pane.keys({"Enter"});
    // The window goes to the match, the line that holds it.
    for (int i = 0; i < 100 && pane.lines()[0].find("Line 0004") == std::string::npos; ++i)
        pause_ms(50);
    EXPECT_NE(pane.lines()[0].find("Line 0004"), std::string::npos) << pane.screen();
    EXPECT_EQ(pane.screen().find("String Not Found"), std::string::npos) << pane.screen();
    pane.keys({"F8"});
    expect_paste_mode_off();
}

// Shift-F6 runs what was pasted as one command; a paste longer than the field stops at its
// 80 characters and the keys after it still act.
TEST_F(Paste, IntoTheCommandFieldRunsTheWholeCommand) {
    open();
    paste_into("S-F6", kCommandTitle, "LET V9 = 'pasted in one piece'");
    ASSERT_TRUE(field_shows("LET V9 = 'pasted in one piece'\u2591")) << pane.screen();
    pane.keys({"Enter"});
    for (int i = 0; i < 100 && emu.read_journal().find("pasted in one piece") == std::string::npos; ++i)
        pause_ms(50);
    EXPECT_NE(emu.read_journal().find("api_execute \"LET V9 = 'pasted in one piece'\""),
              std::string::npos)
        << emu.read_journal();

    pause_ms(300);
    paste_into("S-F6", kCommandTitle, "LET V8 = '" + std::string(150, 'x') + "'");
    ASSERT_TRUE(field_shows("LET V8 = '" + std::string(70, 'x'))) << pane.screen();
    pause_ms(300);
    EXPECT_EQ(field_row(), "LET V8 = '" + std::string(70, 'x')) << pane.screen();
    pane.keys({"Escape"});
    pause_ms(300);
    pane.keys({"F8"});
    expect_paste_mode_off();
    EXPECT_EQ(emu.read_journal().find("LET V8"), std::string::npos) << emu.read_journal();
}

// A newline, Ctrl-C and F10's escape sequence inside a paste are characters of the field: the
// command does not run at the newline, the F10 shell does not open, the field holds them all.
TEST_F(Paste, ControlsAndEscapeSequencesAreText) {
    open();
    paste_into("S-F6", kCommandTitle, "one\ntwo\x03\x1b[21~three");
    // CR shows as a note, Ctrl-C as a heart, Esc as a left arrow (code page 437).
    ASSERT_TRUE(field_shows("one\u266atwo\u2665\u2190[21~three\u2591")) << pane.screen();
    pane.keys({"Escape"});
    pause_ms(300);
    // In the key loop a paste is dropped whole: no shell, no step.
    pane.paste("\x1b[21~\x1b[18~");
    pause_ms(500);
    EXPECT_EQ(pane.screen().find("Type EXIT"), std::string::npos) << pane.screen();
    EXPECT_NE(pane.lines()[0].find("Line 0002"), std::string::npos) << pane.screen();
    pane.keys({"F7"});
    ASSERT_TRUE(pane.wait_for("Line 0003")) << pane.screen();   // the next key acts
    std::string j = emu.read_journal();
    EXPECT_EQ(j.find("api_execute \"one"), std::string::npos) << j;
    pane.keys({"F8"});
    expect_paste_mode_off();
}

// A paste whose end marker never comes: after a second with nothing more, keys are keys again.
TEST_F(Paste, AMissingEndMarkerDoesNotSwallowTheKeys) {
    open();
    pane.text("\x1b[200~text with no end");
    pause_ms(1500);
    pane.keys({"F7"});
    ASSERT_TRUE(pane.wait_for("Line 0003")) << pane.screen();
    pane.keys({"F8"});
    expect_paste_mode_off();
}

// A crash gives the paste mode back too (the emergency path).
TEST_F(Paste, ModeOffAfterACrash) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "sanitizer builds keep their own crash reports";
#endif
    open();
    ProcResult r = run_program({"/usr/bin/pgrep", "-x", "-s", std::to_string(pane.pane_pid()),
                                "tvldebug"});
    int pid = atoi(r.out.c_str());
    ASSERT_GT(pid, 0);
    kill(pid, SIGSEGV);
    expect_paste_mode_off();
}

}  // namespace
