// The text a DISPLAY line writes: the quoted text read before $n and carets, the bare rest of
// the line, the forms refused, and the whole line as a client sends it.
#include <gtest/gtest.h>

#include <string>

#include "language/tvl_language.h"

namespace {

// V1 holds quotes, V2 a word, V3 caret notation; V4 is empty; V9 does not exist.
struct Values {
    int escape = '\\';
    int escape_asked = 0;
};

bool variable(void*, int number, std::string* value) {
    static const char* const held[] = {"zero", "'one'", "two", "^G", ""};
    if (number < 0 || number > 4) return false;
    *value = held[number];
    return true;
}

int escape(void* context) {
    Values& v = *static_cast<Values*>(context);
    ++v.escape_asked;
    return v.escape;
}

TEST(DisplayText, QuotesFirstThenDollarsThenCarets) {
    struct Case {
        const char* args;
        bool taken;
        const char* shown;
        int escape = '\\';
    } cases[] = {
        {"42", true, "42"},
        {"bare text, it's 'quoted'  inside", true, "bare text, it's 'quoted'  inside"},
        {"'it''s'", true, "it's"},
        {"\"say \"\"hi\"\"\"", true, "say \"hi\""},
        {"'x'  \t", true, "x"},
        {"", true, ""},
        {"''", true, ""},
        // $n inside the quotes after they are read: a value holding quotes stays whole.
        {"'gosub got $1 and $2'", true, "gosub got 'one' and two"},
        {"got $1", true, "got 'one'"},
        {"'$$1 costs $$, $x, a$'", true, "$1 costs $, $x, a$"},
        {"'[$9][$4]$10'", true, "[][]'one'0"},   // $10 is V1 and a 0
        // Carets after $n: a value's caret notation is translated too.
        {"'$3 ^G^m^[ ^1 ^'", true, "\a \a\r\x1b ^1 ^"},
        {"'\\^G ^\\ a\\b a\\\\b'", true, "^G ^\x1b a\x1b" "b a\x1b" "b"},
        {"'a\\b ^G'", true, "a\\b \a", -1},
        {"'open", false, ""},
        {"'it''s", false, ""},
        {"'a' b", false, ""},
        {"'a'b", false, ""},
    };
    for (const Case& c : cases) {
        Values v{c.escape};
        TvlTextValues values{variable, escape, &v};
        std::string shown = "unset";
        EXPECT_EQ(tvl_display_text(c.args, values, &shown), c.taken) << c.args;
        if (c.taken) {
            EXPECT_EQ(shown, c.shown) << c.args;
        }
    }
    // Nothing to translate: the escape character is not asked for (a round trip for a client).
    Values v;
    TvlTextValues values{variable, escape, &v};
    std::string shown;
    ASSERT_TRUE(tvl_display_text("'$4'", values, &shown));
    EXPECT_EQ(v.escape_asked, 0);
}

TEST(DisplayText, AWholeLineAsAClientSendsIt) {
    Values v;
    TvlTextValues values{variable, escape, &v};
    struct Case {
        std::string line;
        bool taken;
        std::string shown;
    } cases[] = {
        {"  display 'x $2'  \r\n", true, "x two"},
        {"DISPLAY", true, ""},
        {"DISPLAY\tbare", true, "bare"},
        {"DISPLAYX 'x'", false, ""},
        {"LET V1 = 'x'", false, ""},
        {"DISPLAY 'x", false, ""},
        {"DISPLAY " + std::string(247, 'y'), true, std::string(247, 'y')},
        {"DISPLAY " + std::string(248, 'y'), false, ""},   // past the 255 the emulator takes
    };
    for (const Case& c : cases) {
        std::string shown;
        EXPECT_EQ(tvl_display_line_text(c.line, values, &shown), c.taken) << c.line;
        if (c.taken) {
            EXPECT_EQ(shown, c.shown) << c.line;
        }
    }
}

}  // namespace
