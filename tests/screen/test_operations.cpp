// The operations a front end asks for: each does what the terminal's key for it does (the
// same lines run, the same stop, screen, beeps and emulator requests), step over and out stop
// where their level says (through a nested CALL, at a breakpoint, at the end), and a run or a
// skip to a line goes to the operation's line.
#include <unistd.h>

#include <climits>
#include <deque>
#include <string>
#include <vector>

#include "tests/screen/screen_fixture.h"
#include "tests/support/proc.h"

namespace {

// A front end that answers each turn with the next queued operation; with none left it
// notes where the session stands and throws, so that a test sees every stop.
struct UsedUp {};
std::deque<Operation> queued;
struct Stand {
    int16_t level;
    int32_t exec_line;
};
std::vector<Stand> stands;

Operation next_queued() {
    stands.push_back({nesting_level, current_window().exec_line});
    if (queued.empty()) throw UsedUp{};
    Operation op = queued.front();
    queued.pop_front();
    return op;
}

FrontEnd queued_row() {
    FrontEnd row = FRONT_END_TERMINAL;
    row.next_operation = next_queued;
    return row;
}

// What a turn left behind.
struct Outcome {
    int16_t result;
    int32_t exec_line;
    int16_t run_mode;
    std::string screen;
    std::vector<std::string> requests;
    int beeps;
};

bool operator==(const Outcome& a, const Outcome& b) {
    return a.result == b.result && a.exec_line == b.exec_line && a.run_mode == b.run_mode &&
           a.screen == b.screen && a.requests == b.requests && a.beeps == b.beeps;
}

struct OperationTest : ScreenTest {
    char start[PATH_MAX] = {};
    FrontEnd row = queued_row();

    void SetUp() override {
        ScreenTest::SetUp();
        ASSERT_TRUE(getcwd(start, sizeof start));
        ASSERT_EQ(chdir(dir.c_str()), 0);
        queued.clear();
        stands.clear();
    }
    void TearDown() override {
        front_end = &FRONT_END_TERMINAL;
        EXPECT_EQ(chdir(start), 0);
        ScreenTest::TearDown();
    }
};

struct KeyCase {
    const char* name;
    const char* script;
    int downs;            // the cursor moved down so many lines first
    int breakpoint;       // a line with a breakpoint, -1 for none
    const char* fails;    // a line the emulator fails (its box answered by a key), or ""
    KeyCode key;
    OperationKind op;
    bool box;             // a box waits for a key after the turn
};

const char* const TEN = "LET V1 = 1\nLET V1 = 2\nLET V1 = 3\nLET V1 = 4\nLET V1 = 5\n"
                        "LET V1 = 6\nLET V1 = 7\nLET V1 = 8\nLET V1 = 9\nLET V1 = 10\n";
const char* const GAP = "LET V1 = 1\n\nLET V1 = 3\nLET V1 = 4\n";

const KeyCase KeyCases[] = {
    {"StepIn", TEN, 0, -1, "", KEY_F7, OP_STEP_IN, false},
    {"StepInThatFails", TEN, 0, -1, "LET V1 = 1", KEY_F7, OP_STEP_IN, true},
    {"RunToABreakpoint", TEN, 0, 4, "", KEY_F9, OP_RUN, false},
    {"RunToAFailedLine", TEN, 0, -1, "LET V1 = 3", KEY_F9, OP_RUN, true},
    {"RunToALine", TEN, 3, -1, "", KEY_SHIFT_F9, OP_RUN_TO_LINE, false},
    {"RunToALineBehindABreakpoint", TEN, 6, 2, "", KEY_SHIFT_F9, OP_RUN_TO_LINE, false},
    {"RunToTheLineThatRuns", TEN, 0, -1, "", KEY_SHIFT_F9, OP_RUN_TO_LINE, false},
    {"RunToABlankLine", GAP, 1, -1, "", KEY_SHIFT_F9, OP_RUN_TO_LINE, true},
    {"SkipToALine", TEN, 3, -1, "", KEY_F5, OP_SKIP_TO_LINE, false},
    {"SkipToABlankLine", GAP, 1, -1, "", KEY_F5, OP_SKIP_TO_LINE, true},
};

}  // namespace

TEST_F(OperationTest, EachDoesWhatItsKeyDoes) {
    // The gate's probe and command mode come with the first line run: both ways find them done.
    open(TEN);
    press(KEY_F7);
    close_window();
    for (const KeyCase& c : KeyCases) {
        SCOPED_TRACE(c.name);
        Outcome got[2];
        for (int by_operation = 0; by_operation < 2; ++by_operation) {
            open(c.script);
            for (int i = 0; i < c.downs; ++i) press(KEY_DOWN);
            if (c.breakpoint >= 0) {
                ScriptBreakpoint b = {win().file_name, c.breakpoint};
                set_breakpoints(&b, 1);
            }
            if (c.fails[0]) fake_set_result(c.fails, 3);
            fake.log.clear();
            mark_beeps();
            if (by_operation) {
                queued.push_back({c.op, win().cursor_line});
                front_end = &row;
            } else {
                type({{c.key}});
            }
            if (c.box) type({{'x'}});
            got[by_operation] = {process_key(), win().exec_line, run_mode, screen_text(), fake.log, beeps_since_mark()};
            front_end = &FRONT_END_TERMINAL;
            set_breakpoints(nullptr, 0);
            fake_set_result(c.fails, 0);
            close_window();
        }
        EXPECT_TRUE(got[0] == got[1]) << "key: line " << got[0].exec_line << ", " << got[0].requests.size()
                                      << " requests; operation: line " << got[1].exec_line << ", "
                                      << got[1].requests.size() << " requests";
    }
}

namespace {

struct StepCase {
    const char* name;
    std::vector<Operation> ops;
    int breakpoint;              // a line of the main script, -1 for none
    int16_t level;               // where the session stands when the operations are done
    int32_t exec_line;
    std::vector<std::string> executed;
    bool finished;               // the main script ran off its end instead
};

const char* const MAIN = "CALL SUB.TVL\nLET V1 = 2\nLET V1 = 3\n";
const char* const SUB = "LET V2 = 1\nLET V2 = 2\nLET V2 = 3\n";

const std::vector<std::string> SUB_LINES = {"LET V2 = 1", "LET V2 = 2", "LET V2 = 3"};

const Operation IN = {OP_STEP_IN}, OVER = {OP_STEP_OVER}, OUT = {OP_STEP_OUT};

const StepCase StepCases[] = {
    {"OverACall", {OVER}, -1, 0, 1, SUB_LINES, false},
    {"InThenOver", {IN, OVER}, -1, 1, 1, {"LET V2 = 1"}, false},
    {"InThenOut", {IN, OUT}, -1, 0, 1, SUB_LINES, false},
    {"InThenOverToTheLevelsEnd", {IN, OVER, OVER, OVER}, -1, 0, 1, SUB_LINES, false},
    {"OutOfTheMainScriptRunsToItsEnd", {OUT}, -1, 0, 0,
     {"LET V2 = 1", "LET V2 = 2", "LET V2 = 3", "LET V1 = 2", "LET V1 = 3"}, true},
    {"OutStopsAtABreakpoint", {OUT}, 2, 0, 2, {"LET V2 = 1", "LET V2 = 2", "LET V2 = 3", "LET V1 = 2"}, false},
    // The line is the operation's, wherever the cursor stands.
    {"RunToALineAwayFromTheCursor", {{OP_RUN_TO_LINE, 2}}, -1, 0, 2, {"LET V2 = 1", "LET V2 = 2", "LET V2 = 3", "LET V1 = 2"}, false},
    {"SkipToALineAwayFromTheCursor", {{OP_SKIP_TO_LINE, 2}}, -1, 0, 2, {}, false},
};

}  // namespace

TEST_F(OperationTest, StepsAndRunsStopWhereTheirOperationSays) {
    write_file(dir + "/SUB.TVL", SUB);
    for (const StepCase& c : StepCases) {
        SCOPED_TRACE(c.name);
        open(MAIN);
        if (c.breakpoint >= 0) {
            ScriptBreakpoint b = {win().file_name, c.breakpoint};
            set_breakpoints(&b, 1);
        }
        queued.clear();
        queued.assign(c.ops.begin(), c.ops.end());
        stands.clear();
        front_end = &row;
        bool finished = false;
        try {
            while (!finished) finished = process_key() == RESULT_LEVEL_DONE;
        } catch (const UsedUp&) {
        }
        front_end = &FRONT_END_TERMINAL;
        std::vector<std::string> lines;   // a CALL's parameters are stored too: the script's own lines
        for (const std::string& l : executed())
            if (l.find("VALUE(") == std::string::npos) lines.push_back(l);
        EXPECT_EQ(lines, c.executed);
        EXPECT_EQ(finished, c.finished);
        if (!c.finished) {
            ASSERT_FALSE(stands.empty());
            EXPECT_EQ(stands.back().level, c.level);
            EXPECT_EQ(stands.back().exec_line, c.exec_line);
            OperationKind last = c.ops.back().kind;
            bool step = last == OP_STEP_OVER || last == OP_STEP_OUT;
            EXPECT_EQ(stopped_at_step_target(), c.breakpoint < 0 && step);
        }
        set_breakpoints(nullptr, 0);
        run_mode = 0;
        while (nesting_level > 0) close_window();
        close_window();
    }
}
