// The formatter's layout on small scripts that show each rule, and on generated scripts
// loaded before and after: every line keeps its class and label, a command line runs the
// same text but for its leading blanks, and a second formatting changes nothing.
#include <random>
#include <string>
#include <vector>

#include "tests/debugger/debugger_fixture.h"

using Format = DebuggerTest;

namespace {

std::string formatted(const std::string& text, const FormatOptions& options = {}) {
    return format_apply(text, format_script(text, options).edits);
}

// What loading makes of a script: each line's class, the label it defines and the text a
// run takes from it (the first LINE_EXEC_MAX characters) without its leading blanks.
struct Loaded {
    std::vector<int16_t> classes;
    std::vector<std::string> labels, executed;
};

Loaded loaded_window() {
    const ScriptWindow& w = current_window();
    Loaded out;
    out.labels.assign(static_cast<size_t>(w.last_line + 1), "");
    for (int32_t i = 0; i <= w.last_label; ++i) out.labels[static_cast<size_t>(w.label_array[i].line)] = w.label_array[i].name;
    for (int32_t i = 0; i <= w.last_line; ++i) {
        out.classes.push_back(w.line_type_array[i]);
        char text[LINE_READ_MAX + 1];
        read_line_text(w, i, text, LINE_EXEC_MAX);
        std::string s = text;
        out.executed.push_back(s.substr(std::min(s.size(), s.find_first_not_of(" \t"))));
    }
    return out;
}

}  // namespace

TEST_F(Format, EachRuleOnTheLinesThatShowIt) {
    const std::string long_tail(70, 'x');   // LET V1 = '...' of 81 characters and more
    const char odd[] = "IF V1\nLET\0 V1\n\fSTOP\nENDIF\n";
    const std::string odd_text(odd, sizeof odd - 1);
    struct Case {
        const char* what;
        std::string in, out;
        FormatOptions options = {};
    } cases[] = {
        {"blocks a step each, ELSE and ENDIF with their IF",
         "IF V1\nLET V2 = 1\nIF V2\nWAIT 0:0:1\nELSE\nSTOP\nENDIF\nENDIF\n",
         "IF V1\n  LET V2 = 1\n  IF V2\n    WAIT 0:0:1\n  ELSE\n    STOP\n  ENDIF\nENDIF\n"},
        {"blanks of a command line made the block's, labels and comments kept",
         "IF V1\n\t   LET V2 = 1\n      :LABEL\n ; note\n    LET V3 = 1\nENDIF\n",
         "IF V1\n  LET V2 = 1\n      :LABEL\n ; note\n  LET V3 = 1\nENDIF\n"},
        {"blank lines emptied, trailing blanks of the others kept",
         "LET V1 = 1   \n  \t \nDISPLAY x \n", "LET V1 = 1   \n\nDISPLAY x \n"},
        {"one final line end, of the text's kind", "STOP\r\nRETURN\r\n\r\n  \r\n", "STOP\r\nRETURN\r\n"},
        {"a line end added to the last line", "STOP", "STOP\n"},
        {"a text of blanks keeps one line", "   \n\n", "\n"},
        {"a text of no bytes stays one", "", ""},
        {"a line that would pass the executed 80 keeps its blanks",
         "IF V1\nLET V1 = '" + std::string(68, 'x') + "'\nENDIF\n", "IF V1\nLET V1 = '" + std::string(68, 'x') + "'\nENDIF\n"},
        {"a line past the executed 80 keeps its blanks",
         "IF V1\n LET V1 = '" + long_tail + "'\nENDIF\n", "IF V1\n LET V1 = '" + long_tail + "'\nENDIF\n"},
        {"a line longer than a load, its pieces' IF counted, left as it is",
         "IF V1\n" + std::string(199, ';') + "IF V2\nSTOP\nENDIF\nSTOP\nENDIF\n",
         "IF V1\n" + std::string(199, ';') + "IF V2\n    STOP\n  ENDIF\n  STOP\nENDIF\n"},
        {"a line with a NUL or a control character untouched", odd_text, odd_text},
        {"a line of blanks longer than a load, which loads as two lines, kept",
         "STOP\n" + std::string(250, ' ') + "\nSTOP\n", "STOP\n" + std::string(250, ' ') + "\nSTOP\n"},
        {"tabs a step", "IF V1\nSTOP\nENDIF\n", "IF V1\n\tSTOP\nENDIF\n", {2, true}},
        {"keywords in upper case, script names and $ words as they are",
         "if v1\nlet v2 = 1\ngreet.tvl\n$1 x\nEndIf\n", "IF v1\n  LET v2 = 1\n  greet.tvl\n  $1 x\nENDIF\n",
         {2, false, KEYWORD_CASE_UPPER}},
        {"keywords in lower case", "LET V1 = 1\n", "let V1 = 1\n", {2, false, KEYWORD_CASE_LOWER}},
        {"an ENDIF outside every block: formatted before it, the rest left",
         "IF V1\nSTOP\nENDIF\nENDIF\nIF V1\nSTOP\nENDIF\n  \n\n", "IF V1\n  STOP\nENDIF\nENDIF\nIF V1\nSTOP\nENDIF\n  \n\n"},
        {"a second ELSE", "IF V1\nSTOP\nELSE\nSTOP\nELSE\nSTOP\nENDIF\n", "IF V1\n  STOP\nELSE\n  STOP\nELSE\nSTOP\nENDIF\n"},
        {"an IF never closed: from the outermost open one on",
         "IF V1\nSTOP\nENDIF\nSTOP\nIF V1\nIF V2\nSTOP\nENDIF\n", "IF V1\n  STOP\nENDIF\nSTOP\nIF V1\nIF V2\nSTOP\nENDIF\n"},
    };
    for (Case& c : cases) {
        EXPECT_EQ(formatted(c.in, c.options), c.out) << c.what;
        EXPECT_EQ(formatted(c.out, c.options), c.out) << c.what << ": twice";
    }
    FormatResult r = format_script("IF V1\nSTOP\nENDIF\nSTOP\nIF V1\nIF V2\nSTOP\nENDIF\n", {});
    EXPECT_EQ(r.stopped, 4);
    EXPECT_EQ(r.reason, "IF without ENDIF: formatted up to it, the rest left as it is");
    EXPECT_EQ(format_script("ELSE\n", {}).reason, "ELSE outside any IF block: formatted up to it, the rest left as it is");
}

// Scripts of every kind of line, in every indentation, blocks paired or not: loading gives
// the formatted script the unformatted one's lines, classes, labels and executed texts (a formatted
// script only loses blank lines at its end), and formatting is idempotent.
TEST_F(Format, GeneratedScriptsLoadTheSameAfterFormatting) {
    std::mt19937 random(20270105);
    const char* const LINES[] = {
        "LET V1 = 1", "DISPLAY 'a b'  ", "IF V1 = 1", "ELSE", "ENDIF", "if v2", "endif", ":LABEL", "; comment",
        "", "GOTO LABEL", "greet.tvl x", "$1 y", "WAIT 0:0:1", "TRANSMIT 'x^M'", "C:", "READHOST 0:0:5 V6",
    };
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    for (int round = 0; round < 300; ++round) {
        std::string text = "STOP\n";   // a script with no line to run ends the session as it opens
        size_t lines = pick(40);
        for (size_t i = 0; i < lines; ++i) {
            static const char* const LEADS[] = {"", " ", "  ", "\t", "      ", " \t "};
            text += LEADS[pick(6)];
            if (pick(12) == 0) text += "LET V3 = '" + std::string(60 + pick(140), 'y') + "'";   // near 80, past 199
            else if (pick(20) == 0) text += std::string(150 + pick(100), ' ');                 // blanks, past 199
            else text += LINES[pick(std::size(LINES))];
            if (pick(6) == 0) text += "  ";
            text += pick(8) == 0 ? "\r\n" : "\n";
        }
        if (pick(4) == 0) text.pop_back();   // no line end at the end (a CR, or none at all)
        std::string once = formatted(text, FormatOptions{1 + static_cast<int>(pick(4)), pick(3) == 0});
        ASSERT_EQ(formatted(once), formatted(text)) << text;   // the step aside, twice is once
        open_main(script(text, "ORIG.TVL"));
        Loaded before = loaded_window();
        open_nested(script(once, "FMT.TVL"));
        Loaded after = loaded_window();
        ASSERT_LE(after.classes.size(), before.classes.size()) << text;
        for (size_t i = 0; i < after.classes.size(); ++i) {
            ASSERT_EQ(after.classes[i], before.classes[i]) << "line " << i + 1 << " of\n" << text;
            ASSERT_EQ(after.labels[i], before.labels[i]) << "line " << i + 1 << " of\n" << text;
            ASSERT_EQ(after.executed[i], before.executed[i]) << "line " << i + 1 << " of\n" << text;
        }
        for (size_t i = after.classes.size(); i < before.classes.size(); ++i)
            ASSERT_EQ(before.classes[i], CLASS_NONE) << "line " << i + 1 << " dropped from\n" << text;
        close_window();
        close_window();
    }
}
