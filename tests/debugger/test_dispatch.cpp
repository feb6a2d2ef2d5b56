// Line dispatch: keyword lookup, variable substitution and the repeated execution of "$"
// lines, the load-time time-out test, run_line and step_line with the trace file and the
// ends of a script.
#include <cstring>

#include "debugger/engine/words.h"
#include "tests/debugger/debugger_fixture.h"

using Dispatch = DebuggerTest;

// Checks how one script line gets from its text to a handler and what comes back. Most tests put a
// line into the shared line_buffer through execute and call execute_line directly, with mode 0 to
// run it or mode 1 to ask what loading asks. The run_line and step_line tests open a script
// instead and set exec_line of the current window, so the text comes from the file. Results are
// read from the fake emulator's log, the recorded message boxes and exec_line.
static int16_t execute(const char* text, int16_t mode = 0) {
    memset(line_buffer, 0, sizeof line_buffer);
    snprintf(line_buffer, sizeof line_buffer, "%s", text);
    return execute_line(mode);
}

// One separator rule for every handler: blanks, tabs and newlines; a carriage return (which
// only a substituted value can bring into a line) belongs to its word.
TEST(Words, BlanksTabsAndNewlinesSeparateACarriageReturnDoesNot) {
    struct Case {
        const char* text;
        int index;
        const char* word;   // null: no such word
        const char* after;
    } cases[] = {
        {"GOTO\tLOOP", 1, "LOOP", ""},
        {" CALL X.TVL\nA B", 2, "A", " B"},
        {"SET A\rB C", 1, "A\rB", " C"},
        {"CD \r", 1, "\r", ""},
        {" \t\n", 0, nullptr, ""},
    };
    // Words count from 0: in " CALL X.TVL\nA B" word 2 is A, and after_word returns " B" with its
    // leading blank. When the word does not exist, copy_word must still leave an empty string.
    for (const Case& c : cases) {
        char word[16];
        EXPECT_EQ(copy_word(c.text, c.index, word, sizeof word), c.word != nullptr) << c.text;
        EXPECT_STREQ(word, c.word ? c.word : "") << c.text;
        EXPECT_STREQ(after_word(c.text, c.index), c.after) << c.text;
        EXPECT_EQ(only_separators(c.text), c.word == nullptr && c.index == 0) << c.text;
    }
}

TEST_F(Dispatch, KeywordsIgnoreCaseAndDriveWordsAreNotChain) {
    open_main(script("SET A 1\n:LOOP\nSET B 2\nSET C 3\n"));
    for (const char* line : {"goto LOOP", "Goto LOOP", "GOTO LOOP"}) {
        current_window().exec_line = 3;
        EXPECT_EQ(execute(line), 0) << line;
        EXPECT_EQ(current_window().exec_line, 1) << line;
    }
    EXPECT_EQ(find_command("c:")->handler, run_drive);
    EXPECT_EQ(find_command("C")->handler, run_chain);
    EXPECT_EQ(find_command("CHAIN")->handler, run_chain);
    EXPECT_EQ(find_command("C:D"), nullptr);
    // Adding or removing a keyword changes this count, so the number has to be changed with the
    // table.
    EXPECT_EQ(command_table_size, 132);
}

TEST_F(Dispatch, DollarLinesRunWhatTheVariablesHold) {
    open_main(script("SET A 1\n"));
    fake.vars[1] = "TRANSMIT 'hi'";
    EXPECT_EQ(execute("$1", 1), CLASS_DOLLAR);
    EXPECT_EQ(execute("$1"), 0);
    EXPECT_TRUE(fake_logged("execute \"TRANSMIT 'hi'\""));

    // V1 holds "$2": the second substitution happens on the repeated execution.
    fake.vars[1] = "$2 $$3";
    // "$1" becomes "$2 $$3", which starts with "$" again and is run once more: $2 gives SET X and
    // $$3 gives a plain $3. The result no longer starts with "$", so it goes to the emulator as it
    // is.
    fake.vars[2] = "SET X";
    EXPECT_EQ(execute("$1"), 0);
    EXPECT_TRUE(fake_logged("execute \"SET X $3\""));
    EXPECT_EQ(fake.outside_command_mode, 0);
}

TEST_F(Dispatch, SubstitutionRules) {
    prepare();
    fake.vars[1] = "ab";
    fake.vars[2] = std::string(81, 'y');
    // A variable number is one digit, so $12 is V1 followed by 2. Doubling escapes a "$" before a
    // digit and nowhere else here: "$$x" keeps both signs. Three copies of the 81-character V2
    // make 243 characters, cut to 199.
    struct { const char* in; std::string out; } cases[] = {
        {"TYPE $$1 $12", "TYPE $1 ab2"},
        {"$ x $", "$ x $"},
        {"100$ $$x", "100$ $$x"},
        {"$2$2$2", std::string(199, 'y')},
    };
    for (auto& c : cases) {
        char out[LINE_BUFFER_SIZE];
        substitute_variables(c.in, out);
        EXPECT_EQ(out, c.out) << c.in;
    }
    // In place, as the handlers use it.
    char buf[LINE_BUFFER_SIZE] = "SET $1";
    substitute_variables(buf, buf);
    EXPECT_STREQ(buf, "SET ab");
}

TEST_F(Dispatch, SelfReproducingDollarLineIsBounded) {
    open_main(script("SET A 1\n"));
    // V1 holds the very text that asks for it, so each substitution gives the same line back and
    // the repetition would never end by itself.
    fake.vars[1] = "$1";
    fake.log.clear();
    EXPECT_EQ(execute("$1"), RESULT_REPORTED);
    EXPECT_TRUE(box_shown("Variable Substitution Repeats Itself -- Line Not Executed!"));
    EXPECT_TRUE(fake_log_matching("execute").empty());
}

TEST_F(Dispatch, TimeoutTestAtLoadTime) {
    prepare();
    struct { const char* line; int16_t missing; } cases[] = {
        {"WAIT UNTIL 10:30:00", 0}, {"WAIT 0:05", 0},      {"wait until 1", 0},
        {"WAIT", 1},                {"WAIT UNTIL", 1},     {"WAIT 5s", 1},
        {"READHOST 0:0:10 V2", 0},  {"READHOST V2", 1},    {"READHOST", 1},
        {"WTRANSMIT 10 'x'", 0},    {"WTRANSMIT 10:00", 1}, {"WTRANSMIT", 1},
        {"PTRANSMIT 'x'", 0},       {"HOLD", 0},           {"TRANSMIT", 0},
    };
    for (auto& c : cases) {
        // The counter adds up over lines, so it is cleared for each case. A malformed time such as
        // 5s counts as none, and so does UNTIL with nothing after it.
        no_timeout_found = 0;
        execute(c.line, 1);
        EXPECT_EQ(no_timeout_found, c.missing) << c.line;
    }
}

TEST_F(Dispatch, RunLineExecutesTheFirst80CharactersAndReportsErrors) {
    std::string long_line = "SET A " + std::string(114, 'q');   // 120 characters
    open_main(script(long_line + "\nTRANSMIT 'x'\n"));
    // The flag word belongs to the emulator's side. run_line sets it to 1 before the command is
    // executed and must put the earlier value, here 7, back afterwards.
    fake.flag_word = 7;
    EXPECT_EQ(run_line(), 0);
    EXPECT_TRUE(fake_logged("execute \"" + long_line.substr(0, 80) + "\""));
    EXPECT_EQ(fake.flag_word, 7) << "the flag word is put back";
    EXPECT_LT(fake_log_index("flag 1"), fake_log_index("execute \"" + long_line.substr(0, 80) + "\""));

    fake_set_result("TRANSMIT", 3);
    current_window().exec_line = 1;
    EXPECT_EQ(run_line(), 3);
    EXPECT_TRUE(box_shown("Error -- Timeout While Waiting For Expected Or Specified Data."));

    // After CONTINUE the next line's error is neither shown nor returned.
    waits.clear();
    continue_count = 1;
    EXPECT_EQ(run_line(), 0);
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(continue_count, 0);
}

TEST_F(Dispatch, StepWritesTheTraceLineAndSkipsWhatDoesNotExecute) {
    std::string text;
    // Each SET L carries its own line number counted from 1. exec_line counts from 0, so 11 is
    // "SET L 12"; the comment, the empty line and the label at 12 to 14 are passed over and the
    // step stops at 15.
    for (int i = 0; i < 11; ++i) text += "SET L " + std::to_string(i + 1) + "\n";
    text += "SET L 12\n; comment\n\n:LABEL\nSET L 16\nSET L 17\n";
    std::string path = script(text);
    opt_trace = 1;
    std::string trace = dir + "/TVLDEBUG.TRC";
    trace_file = fopen(trace.c_str(), "w");
    open_main(path);
    current_window().exec_line = 11;
    EXPECT_EQ(step_line(), 0);
    EXPECT_EQ(current_window().exec_line, 15);
    // trace_file is still open here, so the step itself must have flushed the line.
    EXPECT_EQ(read_file(trace), "File = " + path + " Line = 12\n");
}

TEST_F(Dispatch, EndOfNestedScriptFinishesItsLevel) {
    std::string main_path = script("SET A 1\nSET A 2\n");
    std::string sub = script("SET B 1\n; trailing comment\n", "SUB.TVL");
    open_main(main_path);
    open_nested(sub);
    // After SET B 1 only a comment is left, so the step ends the level. The main script is level 0
    // and the nested one stays open as level 1.
    EXPECT_EQ(step_line(), RESULT_LEVEL_DONE);
    EXPECT_EQ(nesting_level, 1) << "the command that opened the level closes it";
}

using DispatchDeath = DebuggerTest;

// The session ends in a child process, whose log and boxes the parent cannot see. echo_to_stderr
// sends them to the stream that the pattern is matched against.
TEST_F(DispatchDeath, EndOfMainScriptEndsTheSession) {
    std::string path = script("SET A 1\n; done\n");
    EXPECT_EXIT(
        AS_PROGRAM({
            open_main(path);
            echo_to_stderr();
            step_line();
            fprintf(stderr, "still running\n");
        }),
        ::testing::ExitedWithCode(0),
        "End Of Debug Session -- Any Key Returns To DOS(.|\n)*log: execute \"SET EXITS-DISABLED NO\"");
}

// FOO is no keyword, so it is taken as the name of a script to call. No such script exists here,
// and that ends the session with exit code 0.
TEST_F(DispatchDeath, UnknownWordWithoutScriptEndsTheSession) {
    std::string path = script("FOO bar\n");
    EXPECT_EXIT(
        AS_PROGRAM({
            open_main(path);
            echo_to_stderr();
            run_line();
        }),
        ::testing::ExitedWithCode(0), "Bad Command FOO Found! -- Debug Session Terminated!");
}
