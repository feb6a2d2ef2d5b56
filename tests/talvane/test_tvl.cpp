// The TVL interpreter in-process: expressions, LET, SET/VALUE, variables, texts, errors.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "talvane/host_model.h"
#include "talvane/options.h"
#include "talvane/state.h"
#include "talvane/tvl.h"
#include "talvane/tvl_expr.h"

namespace {

// Fixture that initialises the interpreter's state before each test and seeds three variables: V2
// is a word, V3 a positive number and V4 a negative one. The expected values in the tables below
// depend on these seeds.
struct Tvl : ::testing::Test {
    void SetUp() override {
        TalvaneOptions o;
        // Variables count from 0, so V19 is the last and V20 the first out of range. The range
        // tests and VALUE(VARIABLES) rely on this number.
        o.opt_variables = 20;
        state_init(o);
        tvl_set_variable(2, "ABC");
        tvl_set_variable(3, "7");
        tvl_set_variable(4, "-12");
    }
    // Runs a whole LET line rather than the expression evaluator alone, then returns what V1
    // holds. The result code goes to *code, which is written on every call.
    static std::string let(const std::string& expr, int16_t* code) {
        // The marker replaces the value an earlier case stored, so a LET that failed can be told
        // from one that stored a text, even an empty one.
        tvl_set_variable(1, "unset");
        *code = tvl_execute(("LET V1 = " + expr).c_str(), 1, false);
        std::string v;
        tvl_get_variable(1, &v);
        return v;
    }
};

// Results are compared as text, with 1 and 0 for true and false. Division drops the fraction
// toward zero (-7 / 2 gives -3). A plus sign adds when both sides are numbers, even quoted ones,
// and joins otherwise: '1' + '2' is 3, V2 + 1 is ABC1. NOT binds looser than a comparison: NOT 1 =
// 2 is NOT (1 = 2), so 1, where (NOT 1) = 2 would give 0.
TEST_F(Tvl, ExpressionsEvaluate) {
    struct Case {
        const char* expr;
        const char* value;
    } cases[] = {
        {"42", "42"},
        {"007", "7"},
        {"'text'", "text"},
        {"\"dq 'inner'\"", "dq 'inner'"},
        {"'it''s'", "it's"},
        {"''", ""},
        {"V2", "ABC"},
        {"v2", "ABC"},
        {"$3", "7"},
        {"'x$2y'", "xABCy"},
        {"1 + 2 * 3", "7"},
        {"(1 + 2) * 3", "9"},
        {"7 / 2", "3"},
        {"-7 / 2", "-3"},
        {"V3 - 10", "-3"},
        {"V4 * -1", "12"},
        {"'AB' + 'C'", "ABC"},
        {"V2 + 1", "ABC1"},
        {"'1' + '2'", "3"},
        {"(V2 = 'ABC')", "1"},
        {"(V2 = 'abc')", "0"},
        {"V2 <> 'ABD'", "1"},
        {"10 > 9", "1"},          // numeric
        {"'10' > '9'", "1"},      // both numbers, so numeric too
        {"'B10' > 'B9'", "0"},    // text comparison
        {"V3 <= 7", "1"},
        {"V3 >= 8", "0"},
        {"V4 < 0", "1"},
        {"1 = 1 AND 2 = 2", "1"},
        {"1 = 1 AND 2 = 3", "0"},
        {"1 = 2 OR V2 = 'ABC'", "1"},
        {"NOT 1 = 2", "1"},
        {"NOT (1 = 1 OR 0)", "0"},
        {"not ''", "1"},
        {"VALUE(HOT-KEY)", "CTRL-]"},
        {"VALUE( variables )", "20"},
        {"VALUE(LITERAL-ESCAPE)", "\\"},
        {"VALUE(EXITS-DISABLED)", "NO"},
        {"VALUE(TRANSFER-RATE)", "960"},
        {"VALUE(TERMINAL-TYPE)", "VT100"},
        {"2147483647", "2147483647"},
        {"-2147483647 - 1", "-2147483648"},
    };
    for (const auto& c : cases) {
        int16_t code;
        // This check must come before the one on code, because the call to let is what fills code
        // in.
        EXPECT_EQ(let(c.expr, &code), c.value) << c.expr;
        EXPECT_EQ(code, TVL_OK) << c.expr;
    }
}

// The two codes split the failures: TVL_BAD_SYNTAX for text that does not parse, TVL_EXEC_FAILED
// for a well-formed expression without a usable value. So V1X is a syntax error, while V20 parses
// and fails only on its range.
TEST_F(Tvl, ExpressionErrorsLeaveTheVariableAlone) {
    struct Case {
        const char* expr;
        int16_t code;
    } cases[] = {
        {"1 / 0", TVL_EXEC_FAILED},
        {"V2 - 1", TVL_EXEC_FAILED},        // arithmetic on a text
        {"V2 * 2", TVL_EXEC_FAILED},
        {"-V2", TVL_EXEC_FAILED},
        {"2147483647 + 1", TVL_EXEC_FAILED},  // out of range
        {"99999999999", TVL_EXEC_FAILED},
        {"V20", TVL_EXEC_FAILED},           // beyond the 20 variables
        {"VALUE(NO-SUCH)", TVL_EXEC_FAILED},
        {"'unclosed", TVL_BAD_SYNTAX},
        {"(1 + 2", TVL_BAD_SYNTAX},
        {"1 +", TVL_BAD_SYNTAX},
        {"1 2", TVL_BAD_SYNTAX},
        {"ABC", TVL_BAD_SYNTAX},            // bare words are not texts
        {"VALUE HOT-KEY", TVL_BAD_SYNTAX},
        {"1 AND", TVL_BAD_SYNTAX},
        {"12abc", TVL_BAD_SYNTAX},
        {"V1X", TVL_BAD_SYNTAX},
    };
    for (const auto& c : cases) {
        int16_t code;
        EXPECT_EQ(let(c.expr, &code), "unset") << c.expr;
        EXPECT_EQ(code, c.code) << c.expr;
    }
    // Deep nesting is refused, not a stack overflow.
    std::string deep(5000, '(');
    int16_t code;
    let(deep + "1" + std::string(5000, ')'), &code);
    EXPECT_EQ(code, TVL_BAD_SYNTAX);
}

TEST_F(Tvl, LetFormsAndErrorCode) {
    // Keyword and variable name may be in lower case, and the blanks around the equals sign are
    // optional.
    EXPECT_EQ(tvl_execute("let v7=''", 1, false), TVL_OK);
    EXPECT_EQ(tvl_execute("LET V9=VALUE(HOT-KEY)", 1, false), TVL_OK);
    std::string v;
    tvl_get_variable(9, &v);
    EXPECT_EQ(v, "CTRL-]");
    // ERROR-CODE is the code of the line before.
    EXPECT_EQ(tvl_execute("NOSUCHCOMMAND", 1, false), TVL_BAD_COMMAND);
    EXPECT_EQ(tvl_execute("LET V1 = ERROR-CODE", 1, false), TVL_OK);
    tvl_get_variable(1, &v);
    EXPECT_EQ(v, "160");
    // The same line now reads 0: the LET before it succeeded, and its own code took the place of
    // 160.
    EXPECT_EQ(tvl_execute("LET V1 = ERROR-CODE", 1, false), TVL_OK);
    tvl_get_variable(1, &v);
    EXPECT_EQ(v, "0");
    // The target must be a V with a number, followed by an equals sign and an expression. Each
    // line lacks one of these.
    const char* bad[] = {"LET", "LET V1", "LET V1 =", "LET X1 = 2", "LET V = 2", "LET V1 2"};
    for (const char* line : bad) EXPECT_EQ(tvl_execute(line, 1, false), TVL_BAD_SYNTAX) << line;
    EXPECT_EQ(tvl_execute("LET V20 = 1", 1, false), TVL_EXEC_FAILED);
    // A value longer than TVL_VALUE_MAX is refused, not cut.
    tvl_set_variable(5, std::string(200, 'x'));
    // V5 is no number, so the plus sign joins the two halves into 400 characters.
    EXPECT_EQ(tvl_execute("LET V6 = V5 + V5", 1, false), TVL_EXEC_FAILED);
    // Reading succeeds for a variable in range that holds nothing yet, and gives an empty text.
    EXPECT_TRUE(tvl_get_variable(6, &v));
    EXPECT_EQ(v, "");
}

// The rows run in order against one state, and a refused SET must leave the value of an earlier
// row: after CTRL-A B is stored, the refused hot keys still read back CTRL-A B. Moving a row can
// therefore change what later rows should expect.
TEST_F(Tvl, SettingsRoundTrip) {
    struct Case {
        const char* line;
        int16_t code;
        // The setting read back afterwards. The NO-SUCH row has none of its own, so it checks that
        // VARIABLES is still 20.
        const char* setting;
        const char* value;  // value afterwards
    } cases[] = {
        {"SET HOT-KEY NONE", TVL_OK, "HOT-KEY", "NONE"},
        {"set hot-key 'ALT F10'", TVL_OK, "HOT-KEY", "ALT F10"},
        {"SET HOT-KEY CTRL-A B", TVL_OK, "HOT-KEY", "CTRL-A B"},
        {"SET HOT-KEY 'TWENTY CHARACTERS...'", TVL_EXEC_FAILED, "HOT-KEY", "CTRL-A B"},
        {"SET HOT-KEY ''", TVL_EXEC_FAILED, "HOT-KEY", "CTRL-A B"},
        {"SET EXITS-DISABLED YES", TVL_OK, "EXITS-DISABLED", "YES"},
        {"SET EXITS-DISABLED no", TVL_OK, "EXITS-DISABLED", "NO"},
        {"SET EXITS-DISABLED MAYBE", TVL_EXEC_FAILED, "EXITS-DISABLED", "NO"},
        {"set literal-escape '~~'", TVL_OK, "LITERAL-ESCAPE", "~"},
        {"SET LITERAL-ESCAPE '|'", TVL_OK, "LITERAL-ESCAPE", "|"},
        {"SET LITERAL-ESCAPE ''", TVL_OK, "LITERAL-ESCAPE", ""},
        {"SET LITERAL-ESCAPE 'ab'", TVL_EXEC_FAILED, "LITERAL-ESCAPE", ""},
        {"SET TRANSFER-RATE 2400", TVL_OK, "TRANSFER-RATE", "2400"},
        {"SET TRANSFER-RATE 0", TVL_EXEC_FAILED, "TRANSFER-RATE", "2400"},
        {"SET TRANSFER-RATE fast", TVL_EXEC_FAILED, "TRANSFER-RATE", "2400"},
        {"SET TERMINAL-TYPE xterm-256color", TVL_OK, "TERMINAL-TYPE", "XTERM-256COLOR"},
        {"SET TERMINAL-TYPE 'vt 100'", TVL_EXEC_FAILED, "TERMINAL-TYPE", "XTERM-256COLOR"},
        {"SET TERMINAL-TYPE A2345678901234567890123456789012345678901", TVL_EXEC_FAILED,
         "TERMINAL-TYPE", "XTERM-256COLOR"},   // 41 characters
        {"SET VARIABLES 50", TVL_EXEC_FAILED, "VARIABLES", "20"},
        {"SET NO-SUCH 1", TVL_EXEC_FAILED, "VARIABLES", "20"},
        {"SET HOT-KEY", TVL_BAD_SYNTAX, "HOT-KEY", "CTRL-A B"},
        {"SET HOT-KEY 'open", TVL_BAD_SYNTAX, "HOT-KEY", "CTRL-A B"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tvl_execute(c.line, 1, false), c.code) << c.line;
        std::string v;
        ASSERT_TRUE(tvl_get_setting(c.setting, &v)) << c.line;
        EXPECT_EQ(v, c.value) << c.line;
        // What SET stored is what VALUE() reads.
        ASSERT_EQ(tvl_execute((std::string("LET V1 = VALUE(") + c.setting + ")").c_str(), 1, false), TVL_OK);
        std::string read;
        tvl_get_variable(1, &read);
        EXPECT_EQ(read, c.value) << c.line;
    }
}

TEST_F(Tvl, VariablesHaveARange) {
    EXPECT_EQ(tvl_variable_count(), 20);
    EXPECT_TRUE(tvl_set_variable(19, "last"));
    EXPECT_FALSE(tvl_set_variable(20, "x"));
    EXPECT_FALSE(tvl_set_variable(-1, "x"));
    std::string v;
    EXPECT_FALSE(tvl_get_variable(20, &v));
    // The limit itself is allowed; one character more is refused.
    EXPECT_TRUE(tvl_set_variable(0, std::string(TVL_VALUE_MAX, 'a')));
    EXPECT_FALSE(tvl_set_variable(0, std::string(TVL_VALUE_MAX + 1, 'a')));
}

// Calls the text helpers directly. The caret table needs the default LITERAL-ESCAPE, so it runs
// before the lines that change that setting.
TEST_F(Tvl, TextNotations) {
    // Caret notation with the default escape character, a backslash.
    struct Case {
        const char* in;
        const char* out;
    } carets[] = {
        {"^M^JA", "\r\nA"}, {"^m^q", "\r\x11"}, {"\\^", "^"},   {"\\", "\x1b"}, {"\\\\", "\x1b"},
        {"^1", "^1"},       {"a^", "a^"},       {"^[", "\x1b"}, {"^_", "\x1f"},
    };
    for (const auto& c : carets) EXPECT_EQ(tvl_expand_carets(c.in), c.out) << c.in;
    // The result begins with a zero byte, so the expected string is built with an explicit length
    // of 2; without it, the string would end at that byte and be empty.
    EXPECT_EQ(tvl_expand_carets("^@x"), std::string("\0x", 2));
    ASSERT_TRUE(tvl_set_setting("LITERAL-ESCAPE", "~"));
    // With the tilde as escape character a backslash is ordinary text, no longer turned into the
    // escape code 0x1b.
    EXPECT_EQ(tvl_expand_carets("a\\b~^"), "a\\b^");
    ASSERT_TRUE(tvl_set_setting("LITERAL-ESCAPE", ""));
    // An empty setting turns escaping off: the backslash stays and ^M after it still becomes a
    // carriage return.
    EXPECT_EQ(tvl_expand_carets("\\^M"), "\\\r");

    // A doubled dollar sign gives one, and the digit after it is plain text, so $$3 becomes $3 and
    // not the value 7. A dollar sign with no digit after it stays.
    EXPECT_EQ(tvl_expand_dollars("[$2|$3|$$3|$]"), "[ABC|7|$3|$]");

    const char* rest = "'a b'  next";
    std::string t;
    ASSERT_TRUE(tvl_take_text(&rest, &t));
    EXPECT_EQ(t, "a b");
    // The pointer has moved past the closing quote and the blanks after it, to the start of the
    // next word.
    EXPECT_STREQ(rest, "next");
    rest = "'open";
    EXPECT_FALSE(tvl_take_text(&rest, &t));

    // Fields count from the right, with seconds last: 1:2:3 is 3600 + 120 + 3 = 3723, and 2:05 is
    // 125. The seconds are compared only where ok is true.
    struct Dur {
        const char* text;
        bool ok;
        int seconds;
    } durations[] = {
        {"0:0:10", true, 10}, {"1:2:3", true, 3723}, {"2:05", true, 125}, {"45", true, 45},
        {"", false, 0},       {"1::2", false, 0},    {"1:2:3:4", false, 0}, {"1:a", false, 0},
        {"-5", false, 0},     {"999999", false, 0},
    };
    for (const auto& d : durations) {
        int s = -1;
        EXPECT_EQ(tvl_parse_duration(d.text, &s), d.ok) << d.text;
        if (d.ok) {
            EXPECT_EQ(s, d.seconds) << d.text;
        }
    }
}

TEST_F(Tvl, CommandsAndLineLimits) {
    struct Case {
        const char* line;
        int16_t code;
    } cases[] = {
        {"", TVL_OK},
        {"   ", TVL_OK},
        {"; a comment", TVL_OK},
        {"ALERT 'x'", TVL_BAD_COMMAND},  // a TVL keyword this interpreter does not implement
        {"CONTINUE", TVL_OK},
        {"BACKGROUND", TVL_OK},
        {"ON EXIT DISPLAY 'bye'", TVL_OK},
        {"ON EXIT", TVL_BAD_SYNTAX},
        {"WAIT 0:0:0", TVL_OK},
        {"WAIT", TVL_BAD_SYNTAX},
        {"WAIT 1.5", TVL_BAD_SYNTAX},
        {"WAIT 0:0:1 UNTIL 'x'", TVL_BAD_SYNTAX},
        {"WAIT UNTIL 25:00:00", TVL_BAD_SYNTAX},
        {"WAIT UNTIL", TVL_BAD_SYNTAX},
        {"CD", TVL_BAD_SYNTAX},
        {"CD /no/such/directory/here", TVL_EXEC_FAILED},
        {"Q:", TVL_EXEC_FAILED},  // unmapped drive
        {"C: extra", TVL_BAD_SYNTAX},
        {"SET HOT-KEY CTRL-] ", TVL_OK},  // a trailing blank, as clients send it
    };
    for (const auto& c : cases) EXPECT_EQ(tvl_execute(c.line, 1, false), c.code) << c.line;
    // The text before the y's is 10 characters and the closing quote is one, hence the 11 taken
    // off to make the line exactly TVL_LINE_MAX long.
    std::string longest = "LET V1 = '" + std::string(TVL_LINE_MAX - 11, 'y') + "'";
    ASSERT_EQ(longest.size(), TVL_LINE_MAX);
    EXPECT_EQ(tvl_execute(longest.c_str(), 1, false), TVL_OK);
    // A trailing blank is otherwise accepted, as in the table's last row, so here it is the length
    // alone that gets the line refused.
    std::string too_long = longest + " ";
    EXPECT_EQ(tvl_execute(too_long.c_str(), 1, false), TVL_BAD_SYNTAX);
    std::lock_guard<std::mutex> lock(g_state_mutex);
    // One entry shows that the bare ON EXIT stored nothing. The assertion stops the test before
    // the index below could reach into an empty list.
    ASSERT_EQ(g_state.on_commands.size(), 1u);
    EXPECT_EQ(g_state.on_commands[0], "DISPLAY 'bye'");
}

TEST_F(Tvl, DisplayWritesTheScreen) {
    host_model_reset();
    EXPECT_EQ(tvl_execute("DISPLAY 'Hello $2^G'", 1, false), TVL_OK);
    EXPECT_EQ(tvl_execute("DISPLAY bare words", 1, false), TVL_OK);
    EXPECT_EQ(tvl_execute("DISPLAY 'open", 1, false), TVL_BAD_SYNTAX);
    // The bell rings and takes no cell; the refused line writes nothing.
    EXPECT_EQ(host_model_text().substr(0, 22), "Hello ABC\nbare words\n\n");
}

// CD changes the working directory of the whole test process, so the starting directory is saved
// first and restored at the end for the tests that follow.
TEST_F(Tvl, DrivesAndDirectories) {
    char before[512];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    EXPECT_EQ(tvl_execute("CD /tmp", 1, false), TVL_OK);
    char now[512];
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    EXPECT_STREQ(now, "/tmp");
    EXPECT_EQ(tvl_execute("C:", 1, false), TVL_OK);
    // The root of drive C: maps to the root of the file system, with the backslash taken as a path
    // separator.
    EXPECT_EQ(tvl_execute("CHDIR C:\\", 1, false), TVL_OK);
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    EXPECT_STREQ(now, "/");
    ASSERT_EQ(chdir(before), 0);
}

}  // namespace
