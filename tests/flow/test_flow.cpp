// Tests of the debugger's control flow (GOTO, GOSUB/RETURN, CALL and implicit invocation,
// INVOKE, CHAIN, FOR, ON, CONTINUE, the exits) and of its DOS-side commands (drive, CD,
// SHELL, the shell-out key), in-process against the fake emulator and the headless console.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "tests/debugger/debugger_fixture.h"

namespace {

// What the debugger showed whenever it waited for a key that was not queued.
struct WaitState {
    // Line numbers here count from 0, as exec_line does. With no window open, the fields after
    // level stay zero or empty.
    int16_t level;
    int32_t exec_line;
    int16_t invoke_kind;
    int16_t top;
    std::string title;
    std::string file_name;
};
// One entry is added for each call of on_wait, next to the screen text in waits. Some tests clear
// waits alone, so the two lists need not have the same length.
std::vector<WaitState> states;
// SetUp clears this, so a test that turns it on does not affect the next one.
bool throw_on_wait = false;

// Thrown out through the debugger's own calls, so a nested window may still be open when a test
// catches it.
struct KeyWait : std::runtime_error {
    KeyWait() : std::runtime_error("waiting for a key") {}
};

// Records the screen (for box_shown) and the current window; answers Esc, or throws so
// that a test can look at a nested level while it is open. Too many waits mean the code
// under test is stuck: that throws too, instead of hanging.
void on_wait(const char*) {
    waits.push_back(screen_text());
    WaitState s = {nesting_level, 0, 0, 0, "", ""};
    // The window is read only when a level and the window table exist; a box can also be shown
    // before that.
    if (nesting_level >= 0 && windows) {
        ScriptWindow& w = current_window();
        s = {nesting_level, w.exec_line, w.invoke_kind, w.top, w.title, w.file_name};
    }
    states.push_back(s);
    // The screen and the state are stored before the throw, so a test can examine them afterwards.
    // The limit counts the entries in waits, so the 41st wait since the list was last cleared
    // throws.
    if (throw_on_wait || waits.size() > 40) throw KeyWait();
}

// In a child that ends through exit_debugger: every box is printed on stderr.
void print_wait(const char*) { fprintf(stderr, "%s", screen_text().c_str()); }

std::string value_of(int n) { return fake.vars[static_cast<size_t>(n)]; }

struct FlowTest : DebuggerTest {
    char start[PATH_MAX] = {};

    void SetUp() override {
        DebuggerTest::SetUp();
        ASSERT_TRUE(getcwd(start, sizeof start));
        // The tests use bare names such as SUB.TVL and out.txt, which are then looked up or
        // created in the test's own directory.
        ASSERT_EQ(chdir(dir.c_str()), 0);
        states.clear();
        throw_on_wait = false;
        // Installed after the base class's SetUp, so that this hook is the one in force during the
        // test.
        keyboard_set_abort_hook(on_wait);
    }
    void TearDown() override {
        // Done for all tests, because one that maps D: may leave early through a failed ASSERT.
        unsetenv("TVL_DRIVE_D");
        dos_reset_drives();
        // The process leaves the test directory before the base class takes its set-up down.
        ASSERT_EQ(chdir(start), 0);
        DebuggerTest::TearDown();
    }
    // Opens the main window; the log then starts empty.
    void open(const std::string& path) {
        open_main(path);
        fake.log.clear();
    }
    // Runs `text` as the current line of the current window.
    int16_t run(const std::string& text) {
        memset(line_buffer, 0, sizeof line_buffer);
        snprintf(line_buffer, sizeof line_buffer, "%s", text.c_str());
        // This executes the line without the stepping around it: after a GOTO, exec_line is still
        // on the label, whereas step_line would go on to the next executable line.
        return execute_line(0);
    }
    // Steps the line `line` of the current window.
    int16_t step_at(int32_t line) {
        // The line number counts from 0 and replaces the current position, so lines can be tried
        // in any order.
        current_window().exec_line = line;
        return step_line();
    }
    // A run (F9) carries nested levels through without keys: a level drops the keys that
    // wait when it starts.
    void start_run() { run_mode = 1; }
    // The text must be the line as the emulator received it, with its case, blanks and unexpanded
    // references.
    bool executed(const std::string& line) { return fake_logged("execute \"" + line + "\""); }
};

TEST_F(FlowTest, GotoFindsTheFirstLabelByItsFirstSixteenCharacters) {
    open(script("TYPE START\n:LOOP\nTYPE IN LOOP\n:LOOPING_AROUND_AGAIN\nTYPE LONG\n"
                     ":TWICE\nTYPE FIRST\n:TWICE\nTYPE SECOND\nGOTO NOWHERE\nTYPE AFTER\n"
                     "GOTO loop\n"));
    struct Case { const char* line; int32_t label_line; };
    const Case cases[] = {
        {"goto loop", 1}, {"Goto LOOP", 1}, {"GOTO LOOPING_AROUND_AGAIN", 3},
        {"GOTO LOOPING_AROUND_ANYWHERE", 3}, {"GOTO TWICE", 5},
    };
    for (const auto& c : cases) {
        // Reset for each case, so that a jump that did nothing cannot pass on the position left by
        // the case before.
        current_window().exec_line = 0;
        EXPECT_EQ(run(c.line), RESULT_OK) << c.line;
        EXPECT_EQ(current_window().exec_line, c.label_line) << c.line;
    }
    // A step lands on the first executable line after the label.
    EXPECT_EQ(step_at(11), RESULT_OK);
    EXPECT_EQ(current_window().exec_line, 2);

    // A missing label: the message, and the step goes on with the next line.
    EXPECT_EQ(step_at(9), RESULT_REPORTED);
    EXPECT_TRUE(box_shown("Goto Target Label NOWHERE Not Found!"));
    EXPECT_EQ(current_window().exec_line, 10);
    EXPECT_EQ(run("GOTO"), RESULT_REPORTED);
    EXPECT_TRUE(box_shown("Goto Without A Target Label!"));
}

TEST_F(FlowTest, GosubRunsTheSubroutineInItsOwnWindowAndReturnsAfterTheLine) {
    open(script("GOSUB SUB1 A B\nTYPE AFTER\nGOSUB SUB1\nGOSUB NOSUCH X\n:SUB1\n"
                     "; comment\nTYPE IN SUB\nRETURN\n"));
    // An old value in V3 shows that parameters beyond the ones given are emptied and not left
    // over.
    fake.vars[3] = "old3";
    start_run();
    EXPECT_EQ(step_line(), RESULT_OK);
    EXPECT_EQ(nesting_level, 0);
    EXPECT_EQ(current_window().exec_line, 1);
    EXPECT_TRUE(executed("TYPE IN SUB"));
    // V0 takes the whole tail with its leading blank, while V1 onwards take the single words.
    EXPECT_EQ(value_of(0), " A B");
    EXPECT_EQ(value_of(1), "A");
    EXPECT_EQ(value_of(2), "B");
    EXPECT_EQ(value_of(3), "");

    // Without parameters the variables stay as they are.
    fake.vars[0] = "keep0";
    fake.vars[1] = "keep1";
    EXPECT_EQ(step_at(2), RESULT_OK);
    EXPECT_EQ(value_of(0), "keep0");
    EXPECT_EQ(value_of(1), "keep1");

    // The label is looked up before the parameters are stored: X does not reach V0 when the label
    // is missing.
    EXPECT_EQ(step_at(3), RESULT_REPORTED);
    EXPECT_TRUE(box_shown("Gosub Target Label NOSUCH Not Found!"));
    EXPECT_EQ(value_of(0), "keep0");
}

TEST_F(FlowTest, GosubWindowStartsOnTheFirstExecutableLineAfterTheLabel) {
    open(script("GOSUB Sub1\nSTOP\n:SUB1\n\n; comment\nTYPE IN SUB\nRETURN\n"));
    // No run is started, so the new window waits for a key. The exception stops the test there,
    // with the subroutine's window still open for on_wait to record.
    throw_on_wait = true;
    EXPECT_THROW(step_line(), KeyWait);
    // A single wait also means that no box came up before the window asked for its key.
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].level, 1);
    EXPECT_EQ(states[0].exec_line, 5);
    EXPECT_EQ(states[0].invoke_kind, 11);
    EXPECT_EQ(states[0].top, 2);
    EXPECT_EQ(states[0].title, "GOSUB SUB1");   // upper-cased when drawn
    // No load-time warnings for a subroutine window, although its script has an open IF.
}

// After the label there is just a comment, so no subroutine line can wait for a key. That is why
// this step completes without start_run and leaves states empty.
TEST_F(FlowTest, GosubToALabelAtTheEndReturnsAtOnce) {
    open(script("GOSUB LAST\nTYPE AFTER\n:LAST\n; nothing follows\n"));
    EXPECT_EQ(step_line(), RESULT_OK);
    EXPECT_EQ(nesting_level, 0);
    EXPECT_EQ(current_window().exec_line, 1);
    EXPECT_TRUE(states.empty());
}

TEST_F(FlowTest, InvocationsStoreParametersOnlyWhenTheScriptIsFound) {
    script("TYPE IN SUB\n", "SUB.TVL");
    open(script("SUB.TVL\nCALL SUB.TVL X  Y\nCALL MISSING.TVL Z\nTYPE END\n"));
    fake.vars[0] = "old0";
    fake.vars[1] = "old1";
    start_run();
    // Unlike a GOSUB without parameters, which leaves the variables alone, invoking a script
    // without parameters clears them.
    EXPECT_EQ(step_line(), RESULT_OK);   // no parameters: V0 and V1 emptied
    EXPECT_EQ(value_of(0), "");
    EXPECT_EQ(value_of(1), "");
    EXPECT_EQ(current_window().exec_line, 1);

    fake.vars[3] = "old3";
    EXPECT_EQ(step_line(), RESULT_OK);
    // Both blanks between X and Y survive in V0, but they do not produce an empty parameter: Y
    // still goes to V2.
    EXPECT_EQ(value_of(0), " X  Y");
    EXPECT_EQ(value_of(1), "X");
    EXPECT_EQ(value_of(2), "Y");
    EXPECT_EQ(value_of(3), "");
    // One execution comes from the bare name and one from CALL.
    EXPECT_EQ(fake_log_matching("execute \"TYPE IN SUB\"").size(), 2u);

    EXPECT_EQ(step_line(), RESULT_REPORTED);
    EXPECT_TRUE(box_shown("Invoke File Not Found!"));
    EXPECT_EQ(value_of(0), " X  Y");
    EXPECT_EQ(current_window().exec_line, 3);
}

TEST_F(FlowTest, NestedWindowsCarryTheirKindAndTitle) {
    script("TYPE IN SUB\n", "SUB.TVL");
    open(script("TYPE MAIN\n"));
    struct Case { const char* line; int16_t kind; const char* prefix; };
    // A bare script name and CALL give kind 8; INVOKE and its short form give kind 9. The kind
    // decides the title and whether the parameters are stored.
    const Case cases[] = {
        {"CALL SUB.TVL A", 8, "IMPLICIT INVOKE "},
        {"SUB.TVL", 8, "IMPLICIT INVOKE "},
        {"INVOKE SUB.TVL", 9, "EXPLICIT INVOKE "},
        {"x SUB.TVL", 9, "EXPLICIT INVOKE "},
    };
    throw_on_wait = true;
    for (const auto& c : cases) {
        states.clear();
        fake.vars[0] = "untouched";
        EXPECT_THROW(run(c.line), KeyWait) << c.line;
        ASSERT_EQ(states.size(), 1u) << c.line;
        EXPECT_EQ(states[0].level, 1) << c.line;
        EXPECT_EQ(states[0].invoke_kind, c.kind) << c.line;
        EXPECT_EQ(states[0].top, 2) << c.line;
        EXPECT_EQ(states[0].title.rfind(c.prefix, 0), 0u) << states[0].title;
        // One comparison checks both directions: kind 9 must leave V0 alone, and kind 8 must
        // overwrite it, even when there are no parameters.
        EXPECT_EQ(value_of(0) == "untouched", c.kind == 9) << c.line;
        while (nesting_level > 0) close_window();
    }
}

TEST_F(FlowTest, InvokeAndChainRefuseMissingNamesAndParameters) {
    script("TYPE IN SUB\n", "SUB.TVL");
    open(script("TYPE MAIN\n"));
    struct Case { const char* line; const char* message; };
    const Case cases[] = {
        {"INVOKE", "No Filename To Invoke Given!"},
        {"INVOKE SUB.TVL A", "Explicit Invoke Cannot Take Parameters!"},
        {"X MISSING.TVL", "Invoke File Not Found!"},
        {"CALL", "No Filename To Invoke Given!"},
        {"CHAIN NEXT A", "Chain Cannot Take Parameters!"},
        {"C MISSING.TVL", "Chain File Not Found"},
        {"CHAIN", "No Filename To Chain Given!"},
    };
    for (const auto& c : cases) {
        // Cleared for each case, because two messages occur twice in the table and an earlier box
        // would satisfy box_shown.
        waits.clear();
        EXPECT_EQ(run(c.line), RESULT_REPORTED) << c.line;
        EXPECT_TRUE(box_shown(c.message)) << c.line;
        EXPECT_EQ(nesting_level, 0) << c.line;
    }
    // None of the refused lines may have stored a parameter on the way.
    EXPECT_TRUE(fake_log_matching("set V").empty());
}

TEST_F(FlowTest, ChainInACalledScriptResumesTheCallerAfterItsCall) {
    script("CHAIN NEXT.TVL\nTYPE NOT REACHED\n", "FIRST.TVL");
    script("TYPE IN NEXT\n", "NEXT.TVL");
    open(script("CALL FIRST.TVL\nTYPE AFTER CALL\nTYPE MORE\n"));
    // The run stops at a breakpoint on the line after the CALL.
    BreakpointTable[1].line = 1;
    // The name is copied from the open window, so that the breakpoint names the main script
    // exactly as the debugger holds it.
    snprintf(BreakpointTable[1].file_name, sizeof BreakpointTable[1].file_name, "%s",
             current_window().file_name);
    start_run();
    throw_on_wait = true;
    EXPECT_THROW(step_line(), KeyWait);
    EXPECT_TRUE(executed("TYPE IN NEXT"));
    EXPECT_FALSE(executed("TYPE NOT REACHED"));
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].level, 0);
    EXPECT_EQ(states[0].exec_line, 1);
    EXPECT_EQ(states[0].file_name, dir + "/T.TVL");
}

TEST_F(FlowTest, ChainInTheMainScriptReplacesItAtTheSameLevel) {
    // The file has a small-letter name on disk, while the window below ends up holding the name in
    // capitals.
    script("TYPE IN NEXT\n", "next.tvl");
    open(script("chain next.tvl\nTYPE NOT REACHED\n"));
    throw_on_wait = true;
    EXPECT_THROW(step_line(), KeyWait);
    ASSERT_EQ(states.size(), 1u);
    // Level 0, kind 0 and top 1 mark a main window; the nested windows in the tests above have
    // level 1 and top 2.
    EXPECT_EQ(states[0].level, 0);
    EXPECT_EQ(states[0].invoke_kind, 0);
    EXPECT_EQ(states[0].top, 1);
    EXPECT_EQ(states[0].title.rfind("CHAIN ", 0), 0u) << states[0].title;
    // The name was upper-cased before the search, and found without regard to case.
    EXPECT_EQ(states[0].file_name.rfind("NEXT.TVL"), states[0].file_name.size() - 8);
}

using FlowDeathTest = FlowTest;

// GoogleTest runs suites whose names end in DeathTest before the others, which is what the second
// name for the fixture gives this test.
TEST_F(FlowDeathTest, EndsOfTheSessionShowTheirBoxAndExitWithZero) {
    script("TYPE IN NEXT\n", "NEXT.TVL");
    open(script("TYPE MAIN\nCHAIN NEXT.TVL\n"));
    const char* plain = "End Of Debug Session -- Any Key Returns To DOS";
    const char* remove = "You Must Remove Talvane";
    struct Case { const char* line; const char* message; };
    const Case cases[] = {
        {"STOP", plain}, {"RETURN", plain}, {"EXIT", remove}, {"STEXIT", remove},
        {"HARDEXIT", remove},
    };
    // In this style the child starts the test program afresh and runs this test up to the
    // statement under check, instead of going on from a bare fork. The set-up above is therefore
    // repeated in each child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The hook is exchanged inside the child because EXPECT_EXIT compares what the child writes on
    // stderr; entries added to waits there would be lost with the process.
    for (const auto& c : cases)
        EXPECT_EXIT(AS_PROGRAM((keyboard_set_abort_hook(print_wait), run(c.line))),
                    ::testing::ExitedWithCode(0), c.message) << c.line;
    // The end of a chained main script is the end of the session.
    EXPECT_EXIT(AS_PROGRAM((keyboard_set_abort_hook(print_wait), start_run(), step_at(1))),
                ::testing::ExitedWithCode(0), plain);
    EXPECT_FALSE(fake_logged("execute \"EXIT\""));
}

TEST_F(FlowTest, ForRunsTheCommandOncePerMatchingFile) {
    ASSERT_EQ(mkdir((dir + "/Data").c_str(), 0700), 0);
    write_file(dir + "/Data/REPORT2.TXT", "");
    write_file(dir + "/Data/report1.txt", "");
    write_file(dir + "/Data/REPORTS.DOC", "");
    write_file(dir + "/Data/.REPORT3.TXT", "");
    setenv("TVL_DRIVE_D", dir.c_str(), 1);
    dos_reset_drives();
    open(script("TYPE MAIN\n"));
    // FOR turns the doubled dollar sign into a single one, so the emulator receives TYPE $1 and
    // expands it on each pass with the value just stored.
    EXPECT_EQ(run("FOR V1 IN D:\\DATA\\REPORT?.TXT TYPE $$1"), RESULT_OK);
    std::vector<std::string> sets = fake_log_matching("set V1");
    ASSERT_EQ(sets.size(), 2u);
    // The value is the directory part of the pattern as typed, followed by the name as it is on
    // disk.
    EXPECT_EQ(sets[0], "set V1 \"D:\\DATA\\REPORT2.TXT\"");
    EXPECT_EQ(sets[1], "set V1 \"D:\\DATA\\report1.txt\"");
    EXPECT_EQ(fake_log_matching("execute \"TYPE $1\"").size(), 2u);
    // The variable has to be set before the command runs, or the first pass would use the old
    // value.
    EXPECT_LT(fake_log_index(sets[0]), fake_log_index("execute \"TYPE $1\""));

    // An error ends the loop with that error.
    fake.log.clear();
    // Both files would match, but the first pass fails with 5, so V2 is set once and the loop
    // returns 5.
    fake_set_result("TYPE", 5);
    EXPECT_EQ(run("FOR V2 IN D:\\DATA\\REPORT?.TXT TYPE $$2"), 5);
    EXPECT_EQ(fake_log_matching("set V2").size(), 1u);
}

TEST_F(FlowTest, ForStopsAtTheFirstFailingPass) {
    ASSERT_EQ(mkdir((dir + "/data").c_str(), 0700), 0);
    write_file(dir + "/data/REPORT1.TXT", "ok\n");
    write_file(dir + "/data/REPORT2.TXT", "no\n");
    write_file(dir + "/data/REPORT3.TXT", "ok\n");
    setenv("COMSPEC", "/bin/sh", 1);
    open(script("TYPE MAIN\n"));
    // The pattern uses the system's own path because grep receives the value of V1 as it stands
    // and knows nothing of drive letters. It finds no ok in REPORT2.TXT and exits with 1, which
    // makes SHELL fail.
    std::string line = "FOR V1 IN " + dir + "/data/REPORT?.TXT SHELL grep -q ok $$1";
    EXPECT_EQ(run(line), RESULT_REPORTED);
    unsetenv("COMSPEC");
    EXPECT_TRUE(box_shown("Attempt To Run Shelled Command Failed!"));
    std::vector<std::string> sets = fake_log_matching("set V1");
    // Two assignments mean that the loop stopped at REPORT2.TXT and did not go on to REPORT3.TXT.
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[1], "set V1 \"" + dir + "/data/REPORT2.TXT\"");
}

TEST_F(FlowTest, ForRefusesIncompleteLinesAndBadVariables) {
    open(script("TYPE MAIN\n"));
    struct Case { const char* line; int16_t result; const char* message; };
    // The main script T.TVL matches *.TVL in the current directory, so these lines are refused for
    // their form and not for want of files. A comment does not count as a command. No match at all
    // brings a notice but is not an error.
    const Case cases[] = {
        {"FOR V1 IN", RESULT_REPORTED, "Incomplete For Command"},
        {"FOR V1 IN *.TVL", RESULT_REPORTED, "For Command Without A Command To Execute!"},
        {"FOR V1 IN *.TVL ; note", RESULT_REPORTED, "For Command Without A Command To Execute!"},
        {"FOR V99 IN *.TVL TYPE $$1", RESULT_REPORTED, "Bad Variable V99 In For Command!"},
        {"FOR $$1 IN *.TVL TYPE $$1", RESULT_REPORTED, "Error Converting Variable $1"},
        {"FOR V1 IN *.NONE TYPE $$1", RESULT_OK,
         "No Files Found Matching Specified Pattern - FOR Ignored"},
    };
    for (const auto& c : cases) {
        waits.clear();
        EXPECT_EQ(run(c.line), c.result) << c.line;
        EXPECT_TRUE(box_shown(c.message)) << c.line << (waits.empty() ? "" : waits[0]);
    }
    EXPECT_TRUE(fake_log_matching("execute \"TYPE").empty());
}

TEST_F(FlowTest, ContinuePassesOverTheNextLinesError) {
    open(script("CONTINUE\nTYPE BAD\nTYPE NEXT\nTYPE BAD\nTYPE END\n"));
    // Both TYPE BAD lines, 1 and 3, get error 5; CONTINUE stands before the first of them.
    fake_set_result("TYPE BAD", 5);
    EXPECT_EQ(step_line(), RESULT_OK);
    EXPECT_EQ(step_line(), RESULT_OK);
    EXPECT_TRUE(waits.empty());
    EXPECT_TRUE(executed("CONTINUE"));
    EXPECT_EQ(current_window().exec_line, 2);
    EXPECT_EQ(step_line(), RESULT_OK);
    EXPECT_EQ(step_line(), 5);   // only the one line after CONTINUE
    EXPECT_FALSE(waits.empty());
}

TEST_F(FlowTest, OnShowsItsNoticeOnlyWhenTheEmulatorAcceptsIt) {
    open(script("TYPE MAIN\n"));
    // The line goes to the emulator first; its refusal, 160 below, comes back unchanged and
    // without the notice.
    EXPECT_EQ(run("ON EXIT TYPE BYE"), RESULT_OK);
    EXPECT_TRUE(executed("ON EXIT TYPE BYE"));
    EXPECT_TRUE(box_shown("This Command Will Be Executed When You Terminate Talvane"));
    waits.clear();
    fake_set_result("ON", 160);
    EXPECT_EQ(run("ON EXIT TYPE BYE"), 160);
    EXPECT_TRUE(waits.empty());
}

TEST_F(FlowTest, DirectoryAndDriveCommandsFollowTheEmulator) {
    ASSERT_EQ(mkdir((dir + "/Sub").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir + "/ddrive").c_str(), 0700), 0);
    setenv("TVL_DRIVE_D", (dir + "/ddrive").c_str(), 1);
    dos_reset_drives();
    open(script("TYPE MAIN\n"));
    // Written in small letters although the directory is Sub, so the debugger has to expand $1 and
    // then find the name without regard to case.
    fake.vars[1] = "sub";
    char cwd[PATH_MAX];

    fake_set_result("CD", 4);   // refused: the debugger stays where it is
    EXPECT_EQ(run("CD $1"), 4);
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    EXPECT_EQ(std::string(cwd), dir);
    // Removes the prepared errors, so that the emulator accepts the same command from here on.
    fake.results.clear();
    EXPECT_EQ(run("CD $1  "), RESULT_OK);
    EXPECT_TRUE(executed("CD $1  "));   // the emulator expands its own references
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    EXPECT_EQ(std::string(cwd), dir + "/Sub");

    fake_set_result("D:", 15);
    // Refused by the emulator, so the debugger stays on C:, drive 2.
    EXPECT_EQ(run("d:"), 15);
    EXPECT_EQ(dos_get_drive(), 2);
    fake.results.clear();
    EXPECT_EQ(run("d:"), RESULT_OK);
    EXPECT_TRUE(executed("d:"));
    EXPECT_EQ(dos_get_drive(), 3);
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    EXPECT_EQ(std::string(cwd), dir + "/ddrive");
    // The emulator accepted the change, so the line succeeds even though the debugger cannot
    // follow it.
    EXPECT_EQ(run("Q:"), RESULT_OK);   // not mapped here: the debugger stays on D:
    EXPECT_EQ(dos_get_drive(), 3);
}

TEST_F(FlowTest, ShellRunsTheCommandAndRestoresTheScreen) {
    open(script("TYPE MAIN\n"));
    fake.vars[1] = "hello";
    // A copy of all screen cells before and after; comparing them shows that the box and the
    // command left nothing behind.
    std::vector<Cell> before(SCREEN_COLS * SCREEN_ROWS), after(SCREEN_COLS * SCREEN_ROWS);
    ASSERT_TRUE(con_gettext(1, 1, SCREEN_COLS, SCREEN_ROWS, before.data()));
    TextInfo info_before, info_after;
    con_gettextinfo(&info_before);

    setenv("COMSPEC", "/bin/sh", 1);
    // In sh an unexpanded $1 would be empty here, so finding hello in the file proves that the
    // debugger put the value in first.
    EXPECT_EQ(run("SHELL printf %s $1 > out.txt"), RESULT_OK);
    EXPECT_TRUE(box_shown("Shell Command Emulated! TVLDEBUG Results May Not Match Actual Production!"));
    EXPECT_EQ(read_file(dir + "/out.txt"), "hello");
    ASSERT_TRUE(con_gettext(1, 1, SCREEN_COLS, SCREEN_ROWS, after.data()));
    con_gettextinfo(&info_after);
    EXPECT_EQ(memcmp(before.data(), after.data(), before.size() * sizeof(Cell)), 0);
    EXPECT_EQ(info_after.cur_x, info_before.cur_x);
    EXPECT_EQ(info_after.cur_y, info_before.cur_y);
    EXPECT_EQ(info_after.left, info_before.left);
    EXPECT_EQ(info_after.top, info_before.top);
    EXPECT_EQ(con_get_cursor_shape(), CURSOR_BLOCK);

    struct Case { const char* comspec; const char* line; int16_t result; };
    // Leading blanks and small letters are accepted. An exit status other than 0 and an
    // interpreter that cannot be started end in the same message.
    const Case cases[] = {
        {"/bin/sh", "SHELL exit 0", RESULT_OK},
        {"/bin/sh", "  shell exit 3", RESULT_REPORTED},
        {"/no/such/interpreter", "SHELL exit 0", RESULT_REPORTED},
    };
    for (const auto& c : cases) {
        waits.clear();
        setenv("COMSPEC", c.comspec, 1);
        EXPECT_EQ(run(c.line), c.result) << c.line;
        EXPECT_EQ(box_shown("Attempt To Run Shelled Command Failed!"), c.result != RESULT_OK)
            << c.line;
    }
    unsetenv("COMSPEC");
    EXPECT_TRUE(fake_log_matching("execute \"SHELL").empty());   // never the emulator's
}

TEST_F(FlowTest, ShellOutMarksThePromptAndGivesItBack) {
    open(script("TYPE MAIN\n"));
    // An "interactive shell" that writes down the prompt it was given.
    std::string probe = dir + "/probe.sh";
    // The form ${PROMPT-unset} prints the word unset when the variable does not exist, which tells
    // it apart from an empty one.
    write_file(probe, "#!/bin/sh\necho \"P=${PROMPT-unset}\" > " + dir +
                          "/prompt.txt\necho \"S=${PS1-unset}\" >> " + dir + "/prompt.txt\n");
    ASSERT_EQ(chmod(probe.c_str(), 0700), 0);
    setenv("COMSPEC", probe.c_str(), 1);

    struct Case { const char* prompt; const char* ps1; std::string seen; };
    // The marker is put before an existing prompt. Without one, PROMPT gets the marker alone, and
    // PS1 also gets a dollar sign and a blank.
    const Case cases[] = {
        {nullptr, nullptr, "P=<TVLDEBUG Shell>\nS=<TVLDEBUG Shell> $ \n"},
        {"$P$G", "\\w> ", "P=<TVLDEBUG Shell> $P$G\nS=<TVLDEBUG Shell> \\w> \n"},
    };
    for (const auto& c : cases) {
        waits.clear();
        if (c.prompt) setenv("PROMPT", c.prompt, 1); else unsetenv("PROMPT");
        if (c.ps1) setenv("PS1", c.ps1, 1); else unsetenv("PS1");
        shell_out();
        EXPECT_TRUE(box_shown("Type EXIT At The DOS Prompt To Return To TVLDEBUG!"));
        EXPECT_EQ(read_file(dir + "/prompt.txt"), c.seen);
        const char* prompt = getenv("PROMPT");
        const char* ps1 = getenv("PS1");
        // Comparing with <unset> makes sure that a variable missing before the call is removed
        // again and not left empty.
        EXPECT_EQ(prompt ? std::string(prompt) : "<unset>", c.prompt ? c.prompt : "<unset>");
        EXPECT_EQ(ps1 ? std::string(ps1) : "<unset>", c.ps1 ? c.ps1 : "<unset>");
    }
    unsetenv("PROMPT");
    unsetenv("PS1");
    unsetenv("COMSPEC");
}

// bash sets PS1 from its start-up files: the marker comes through PROMPT_COMMAND, after any
// command the user had there, and PS1 does not get the marker as well.
TEST_F(FlowTest, ShellOutMarksABashPromptThroughPromptCommand) {
    open(script("TYPE MAIN\n"));
    // The probe is an ordinary sh script; its file name bash is what sets it apart from probe.sh
    // in the test before.
    std::string probe = dir + "/bash";
    write_file(probe, "#!/bin/sh\necho \"C=${PROMPT_COMMAND-unset}\" > " + dir +
                          "/prompt.txt\necho \"S=${PS1-unset}\" >> " + dir + "/prompt.txt\n");
    ASSERT_EQ(chmod(probe.c_str(), 0700), 0);
    setenv("COMSPEC", probe.c_str(), 1);
    setenv("PROMPT_COMMAND", "history -a", 1);
    unsetenv("PS1");
    shell_out();
    std::string seen = read_file(dir + "/prompt.txt");
    // In the expected string the marker's printf stands first, followed by a semicolon and the
    // user's own command.
    EXPECT_EQ(seen.substr(0, seen.find('\n')), "C=printf '%s ' '<TVLDEBUG Shell>'; history -a");
    // The search starts at the end of the first line, so it covers just the PS1 line and not the
    // marker in PROMPT_COMMAND.
    EXPECT_EQ(seen.find("<TVLDEBUG Shell>", seen.find('\n')), std::string::npos) << seen;
    EXPECT_STREQ(getenv("PROMPT_COMMAND"), "history -a");
    unsetenv("PROMPT_COMMAND");
    unsetenv("PROMPT");
    unsetenv("COMSPEC");
}

}  // namespace
