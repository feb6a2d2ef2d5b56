// IF, ELSE and ENDIF: the condition through V1, the branch taken, the block's end found.
#include <string>
#include <vector>

#include "tests/vars/vars_fixture.h"

namespace {

// V1 starts with a known value because an IF borrows it for the result of its condition. Finding
// "keep" there afterwards proves that the old value was given back.
struct Conditionals : VarsTest {
    void SetUp() override {
        VarsTest::SetUp();
        fake.vars[1] = "keep";
    }
    // The script lines the emulator was given, without the IF's own LET.
    std::vector<std::string> executed() {
        std::vector<std::string> out;
        for (const std::string& l : fake_log_matching("execute \""))
            if (l.find("LET V1 = (") == std::string::npos) out.push_back(l.substr(9, l.size() - 10));
        return out;
    }
    // Executes the line `line` with a run under way, as F9 would.
    int16_t run_from(int32_t line) {
        // A single step_line() on an IF carries out the taken branch as well and returns once the
        // block is done. With run_mode at 1 the branch does not wait for a key before each line.
        win().exec_line = line;
        run_mode = 1;
        return step_line();
    }
};

const char* kIfElse =
    "LET V2 = 'start'\n"
    "IF V3 = 1\n"
    "LET V4 = 'true'\n"
    "ELSE\n"
    "LET V4 = 'false'\n"
    "ENDIF\n"
    "LET V5 = 'after'\n";

const char* kIfOnly =
    "IF V3 = 1\n"
    "LET V4 = 'true'\n"
    "ENDIF\n"
    "LET V5 = 'after'\n";

const char* kNested =
    "IF V3 = 1\n"
    "  IF V6 = 1\n"
    "  LET V4 = 'inner true'\n"
    "  ELSE\n"
    "  LET V4 = 'inner false'\n"
    "  ENDIF\n"
    "ELSE\n"
    "; the outer false branch\n"
    "LET V4 = 'outer false'\n"
    "ENDIF\n"
    "LET V5 = 'after'\n";

const char* kEmptyTrue =
    "IF V3 = 1\n"
    "ELSE\n"
    "LET V4 = 'false'\n"
    "ENDIF\n"
    "LET V5 = 'after'\n";

TEST_F(Conditionals, TheTakenBranchRunsAndTheBlockEnds) {
    struct Case {
        const char* script;
        int32_t if_line;
        const char* v3;
        const char* v6;
        std::vector<std::string> lines;
        // The expected exec_line after the block, which is the line below its ENDIF.
        int32_t next;
    } cases[] = {
        {kIfElse, 1, "1", "0", {"LET V4 = 'true'"}, 6},
        {kIfElse, 1, "0", "0", {"LET V4 = 'false'"}, 6},
        {kIfOnly, 0, "1", "0", {"LET V4 = 'true'"}, 3},
        {kIfOnly, 0, "0", "0", {}, 3},
        {kNested, 0, "0", "1", {"LET V4 = 'outer false'"}, 10},
        {kNested, 0, "1", "0", {"  LET V4 = 'inner false'"}, 10},
        {kNested, 0, "1", "1", {"  LET V4 = 'inner true'"}, 10},
        {kEmptyTrue, 0, "1", "0", {}, 4},
        {kEmptyTrue, 0, "0", "0", {"LET V4 = 'false'"}, 4},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n++);
        open_script(c.script);
        fake.vars[3] = c.v3;
        fake.vars[6] = c.v6;
        EXPECT_EQ(run_from(c.if_line), 0);
        EXPECT_EQ(executed(), c.lines);
        EXPECT_EQ(win().exec_line, c.next);
        EXPECT_EQ(fake.vars[1], "keep");
        close_window();
    }
}

// One space after the keyword is dropped and the rest is kept: three spaces after "if" leave two
// inside the parentheses. The lower-case keyword is accepted too.
TEST_F(Conditionals, TheExpressionIsPassedAsWritten) {
    open_script("if   V3 = 1\nENDIF\nLET V5 = 'x'\n");
    run_from(0);
    EXPECT_TRUE(fake_logged("execute \"LET V1 = (  V3 = 1)\""));
    // V1 is read, the LET run, V1 read and given back.
    std::vector<std::string> expected = {"get V1", "execute \"LET V1 = (  V3 = 1)\"", "get V1",
                                         "set V1 \"keep\""};
    int at = fake_log_index("get V1");
    // A negative index would put the iterators below in front of the log, so the test has to stop
    // here.
    ASSERT_GE(at, 0);
    EXPECT_EQ(std::vector<std::string>(fake.log.begin() + at, fake.log.begin() + at + 4), expected);
}

TEST_F(Conditionals, AGotoInNestedTrueBranchesRunsAfterBothReturn) {
    open_script(
        "IF V3 = 1\n"
        "IF V6 = 1\n"
        "GOTO DONE\n"
        "LET V4 = 'skipped'\n"
        "ENDIF\n"
        "LET V4 = 'skipped too'\n"
        "ENDIF\n"
        "LET V5 = 'skipped also'\n"
        ":DONE\n"
        "LET V5 = 'done'\n");
    fake.vars[3] = "1";
    fake.vars[6] = "1";
    EXPECT_EQ(run_from(0), 0);
    EXPECT_EQ(win().exec_line, 2);   // the GOTO is next, outside both blocks
    EXPECT_TRUE(executed().empty());
    EXPECT_EQ(step_line(), 0);
    EXPECT_EQ(win().exec_line, 9);
    EXPECT_EQ(fake.vars[1], "keep");
}

// The result is compared as text, so "01" and "1 " are refused although they look like 1, and an
// empty result does not count as false.
TEST_F(Conditionals, AResultOtherThanZeroOrOneIsRejected) {
    for (const char* value : {"01", "1 ", "2", "", "yes"}) {
        SCOPED_TRACE(value);
        open_script(kIfElse);
        fake.expressions.clear();
        fake_set_expression("V3 = 1", value);
        // Emptied just before the run, so that the count of writes to V1 below covers this run
        // alone.
        fake.log.clear();
        allow_empty_waits(1);
        EXPECT_EQ(run_from(1), -1);
        EXPECT_TRUE(seen_on_screen(std::string("Bad If Expression Evaluation = ") + value +
                                   " - Shouldn't Happen!"));
        EXPECT_EQ(win().exec_line, 2);   // the line after the IF is next
        EXPECT_TRUE(executed().empty());
        EXPECT_EQ(fake.vars[1], "keep");
        // Two writes to V1 are expected on this path, against the single one after a valid result.
        EXPECT_EQ(fake_log_matching("set V1 ").size(), 2u);
        close_window();
    }
}

// An error from the emulator comes back unchanged as the result of step_line(), and exec_line
// stays on the IF. A bad result value differs: there the line after the IF is next.
TEST_F(Conditionals, AFailingLetLeavesTheIfAsTheNextLine) {
    open_script(kIfElse);
    fake_set_result("LET V1 = (", 161);
    allow_empty_waits(1);
    EXPECT_EQ(run_from(1), 161);
    EXPECT_TRUE(seen_on_screen("Error -- Bad Syntax."));
    EXPECT_EQ(win().exec_line, 1);
    EXPECT_EQ(fake.vars[1], "keep");
    EXPECT_TRUE(executed().empty());
}

TEST_F(Conditionals, ABreakpointOnTheBranchsFirstLineStopsTheRun) {
    open_script(kIfElse);
    fake.vars[3] = "1";
    ScriptWindow& w = win();
    BreakpointTable[3].line = 2;
    snprintf(BreakpointTable[3].file_name, sizeof BreakpointTable[3].file_name, "%s", w.file_name);
    BreakpointTable[0].line = 6;
    snprintf(BreakpointTable[0].file_name, sizeof BreakpointTable[0].file_name, "%s", w.file_name);
    // The branch goes on in step mode: its first key wait ends the test.
    EXPECT_THROW(run_from(1), KeysExhausted);
    EXPECT_EQ(run_mode, 0);
    EXPECT_EQ(win().exec_line, 2);
    EXPECT_TRUE(executed().empty());
    EXPECT_EQ(BreakpointTable[0].file_name[0], '\0');
    EXPECT_EQ(BreakpointTable[3].line, 2);
}

TEST_F(Conditionals, CtrlYStopsTheRunAndTheBranchGoesOnStepping) {
    open_script(kIfElse);
    fake.vars[3] = "1";
    // The 'a' is queued ahead of Ctrl-Y, so the run has to get past another key to notice the
    // stop.
    keyboard_push('a');
    keyboard_push(KEY_CTRL_Y);
    EXPECT_THROW(run_from(1), KeysExhausted);
    EXPECT_EQ(run_mode, 0);
    EXPECT_EQ(win().exec_line, 2);
    EXPECT_TRUE(executed().empty());
}

// run_from() is not used here, because it would switch run mode on. A single F7 executes the
// branch's only line, and the block then ends without asking for another key.
TEST_F(Conditionals, StepsThroughTheBranchWithTheKeyLoop) {
    open_script(kIfElse);
    fake.vars[3] = "1";
    win().exec_line = 1;
    type_after_discard(KEY_F7);
    EXPECT_EQ(step_line(), 0);
    EXPECT_EQ(executed(), std::vector<std::string>{"LET V4 = 'true'"});
    EXPECT_EQ(win().exec_line, 6);
}

TEST_F(Conditionals, AnElseReachedInLineSkipsToTheNextEndif) {
    open_script(kNested);
    win().exec_line = 3;   // the inner ELSE, as after a GOTO into the true branch
    EXPECT_EQ(step_line(), 0);
    EXPECT_EQ(win().exec_line, 6);   // the line after the inner ENDIF
    EXPECT_TRUE(executed().empty());
    EXPECT_EQ(run_endif(), 0);
}

TEST_F(Conditionals, AnOpenBlockEndsWithTheScript) {
    // Without an ENDIF the scan stops after the last line and the level ends there.
    open_script("IF V3 = 1\nLET V4 = 'x'\nLET V5 = 'y'\n");
    fake.vars[3] = "0";
    // 999 is what step_line() returns when the script runs out. The false IF finds neither ELSE
    // nor ENDIF, so both LETs are skipped; the lone ELSE below ends the same way.
    EXPECT_EQ(run_from(0), 999);
    EXPECT_TRUE(executed().empty());
    open_script("LET V2 = 'a'\nELSE\nLET V4 = 'x'\n");
    EXPECT_EQ(run_from(1), 999);
    EXPECT_TRUE(executed().empty());
}

}  // namespace
