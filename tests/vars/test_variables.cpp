// The emulator's variables: the caret/escape translation, references, F2, Shift-F2, Ctrl-F2.
#include <string>

#include "platform/speaker.h"
#include "tests/vars/vars_fixture.h"

namespace {

using Variables = VarsTest;

TEST_F(Variables, ControlCharacterTable) {
    EXPECT_EQ(control_char_of('@'), 0);
    EXPECT_EQ(control_char_of('A'), 1);
    EXPECT_EQ(control_char_of('a'), 1);
    EXPECT_EQ(control_char_of('z'), 26);
    EXPECT_EQ(control_char_of('['), 27);
    EXPECT_EQ(control_char_of('\\'), 28);
    EXPECT_EQ(control_char_of(']'), 29);
    EXPECT_EQ(control_char_of('^'), 30);
    EXPECT_EQ(control_char_of('_'), 31);
    for (char c : {'`', '1', ' ', '\0', '{'}) EXPECT_EQ(control_char_of(c), 127) << int(c);
}

TEST_F(Variables, LiteralTranslationWithBackslashEscape) {
    struct Case {
        const char* text;
        std::string value;
    } cases[] = {
        {"^M^JA", "\r\nA"},
        {"^m^q", "\r\x11"},
        {"\\^", "^"},               // E before a caret: a literal caret
        {"\\", "\x1b"},             // a lone E: the escape character
        {"\\\\\\x", "\x1bx"},       // a run of E: one escape character
        {"^\\", "^\x1b"},           // a caret before E stays, E by its own rule
        {"^1", "^1"},
        {"^`", "^`"},
        {"abc^", "abc^"},           // a trailing caret stays
        {"^@", ""},                 // the value ends at the first zero byte
        {"x^@y", "x"},
        {"^[", "\x1b"},
        {"plain text", "plain text"},
    };
    fake.vars[9] = "nine";
    for (const Case& c : cases) {
        fake.log.clear();
        EXPECT_EQ(set_variable_literal(5, c.text), 0) << c.text;
        EXPECT_EQ(fake.vars[5], c.value) << c.text;
        EXPECT_EQ(fake.vars[9], "nine") << c.text;
    }
    // V9 is borrowed for the setting and given back before the value is set.
    std::vector<std::string> expected = {"get V9", "execute \"LET V9=VALUE(LITERAL-ESCAPE)\"",
                                         "get V9", "set V9 \"nine\"", "set V5 \"plain text\""};
    EXPECT_EQ(fake_log_matching("get V9").size(), 2u);
    std::vector<std::string> tail(fake.log.end() - 5, fake.log.end());
    EXPECT_EQ(tail, expected);
}

TEST_F(Variables, EscapeCharacterIsReadAfreshAndMayBeEmpty) {
    fake_set_setting("LITERAL-ESCAPE", "~");
    set_variable_literal(2, "~^\\");
    EXPECT_EQ(fake.vars[2], "^\\");
    fake_set_setting("LITERAL-ESCAPE", "");
    set_variable_literal(2, "\\^A~");
    EXPECT_EQ(fake.vars[2], "\\\x01~");
}

TEST_F(Variables, EscapeIsNoneWhenTheSettingCannotBeRead) {
    fake.vars[9] = "\\";   // an old value of V9 must not pass for the setting
    fake_set_result("LET V9=VALUE(LITERAL-ESCAPE)", 160);
    set_variable_literal(3, "\\");
    EXPECT_EQ(fake.vars[3], "\\");
    EXPECT_EQ(fake.vars[9], "\\");
}

TEST_F(Variables, RefusedValueIsReported) {
    open_script("LET V1 = 1\n");
    allow_empty_waits(1);
    EXPECT_NE(set_variable_literal(40, "x"), 0);
    EXPECT_TRUE(seen_on_screen("Error Setting Variable Value"));
}

TEST_F(Variables, References) {
    fake.vars[3] = "7";
    fake.vars[7] = "seven";
    fake.vars[4] = "abc";
    fake.vars[6] = std::string(90, 'x');
    struct Case {
        const char* reference;
        int16_t result;
        std::string value;
    } cases[] = {
        {"V3", 0, "7"},      {"$3", 0, "7"},    {"v3", 0, "7"},   {"  V3", 0, "7"},
        {"V$3", 0, "seven"}, {"v$3", 0, "seven"}, {"V$4", 1, ""}, {"V", 1, ""},
        {"", 1, ""},         {"   ", 1, ""},     {"V3A", 1, ""},  {"V-3", 1, ""},
        {"V40", 1, ""},      {"V99999999", 1, ""}, {"V6", 0, std::string(80, 'x')},
    };
    for (const Case& c : cases) {
        char out[81] = "junk";
        EXPECT_EQ(resolve_variable(c.reference, out), c.result) << c.reference;
        EXPECT_EQ(std::string(out), c.value) << c.reference;
    }
}

TEST_F(Variables, ClearAllAsksFirstPlacedOnTheWholeScreen) {
    open_script("LET V1 = 1\nLET V2 = 2\n");
    open_script("LET V3 = 3\n", "nested.tvl", 2);
    fake.vars[4] = "four";
    allow_empty_waits(1);   // the question's key wait sees Esc
    clear_all_variables();
    ASSERT_EQ(waited_screens().size(), 1u);
    EXPECT_NE(snapshot_row(0, 11).find("Clear All TVL Variables! ESC To Cancel, RET To Proceed"),
              std::string::npos);
    EXPECT_TRUE(fake_log_matching("set ").empty());
    EXPECT_EQ(fake.vars[4], "four");
    EXPECT_EQ(win().top, 2);   // the window record is untouched

    keyboard_push('y');
    clear_all_variables();
    for (const std::string& v : fake.vars) EXPECT_EQ(v, "");
    // Every variable up to the first that the emulator refuses.
    EXPECT_EQ(fake_log_matching("set ").size(), 11u);
    EXPECT_TRUE(fake_logged("set V10 \"\""));
}

TEST_F(Variables, ListShowsTheFirstGroupAndGivesTheScreenBack) {
    open_script("LET V1 = 1\n");
    fake.vars.resize(23);
    fake.vars[0] = "zero";
    fake.vars[3] = std::string(90, 'q');
    fake.vars[9] = "nine";
    std::string before;
    for (int y = 1; y <= 25; ++y) before += screen_row(y);
    allow_empty_waits(1);
    show_all_variables();

    ASSERT_EQ(waited_screens().size(), 1u);
    std::string title = snapshot_row(0, 1);
    EXPECT_EQ(title.find("Display Talvane Variables"), 27u);
    EXPECT_EQ(title[0], '\xCD');
    EXPECT_EQ(snapshot_row(0, 25).find("PgDn = Next Group  PgUp = Previous Group  ESC = Return"),
              12u);
    EXPECT_EQ(snapshot_row(0, 3), std::string(20, ' ') + "V0" + std::string(37, ' ') + "V0" +
                                      std::string(19, ' '));
    EXPECT_EQ(snapshot_row(0, 4), "zero" + std::string(76, '\xB0'));
    EXPECT_EQ(snapshot_row(0, 10), std::string(80, 'q'));   // V3: its first 80 characters
    EXPECT_EQ(snapshot_row(0, 6), std::string(80, '\xB0')); // V1 is empty
    EXPECT_EQ(snapshot_row(0, 21).substr(20, 2), "V9");
    EXPECT_EQ(snapshot_row(0, 22), "nine" + std::string(76, '\xB0'));
    EXPECT_EQ(snapshot_row(0, 23), std::string(80, ' '));
    EXPECT_EQ(snapshot_row(0, 24), std::string(80, ' '));

    std::string after;
    for (int y = 1; y <= 25; ++y) after += screen_row(y);
    EXPECT_EQ(after, before);
    EXPECT_EQ(fake.vars[9], "nine");
    EXPECT_TRUE(fake_logged("execute \"LET V9=VALUE(VARIABLES)\""));
    EXPECT_EQ(fake_log_matching("get V1").size(), 1u);   // V10 and later are not read
}

TEST_F(Variables, ListPagesForwardToAShortLastGroup) {
    open_script("LET V1 = 1\n");
    fake.vars.resize(13);
    fake.vars[12] = "twelve";
    type_after_discard(KEY_PGDN);
    allow_empty_waits(1);
    show_all_variables();
    ASSERT_EQ(waited_screens().size(), 1u);
    EXPECT_EQ(snapshot_row(0, 3).substr(20, 3), "V10");
    EXPECT_EQ(snapshot_row(0, 8), "twelve" + std::string(74, '\xB0'));
    for (int y = 9; y <= 24; ++y) EXPECT_EQ(snapshot_row(0, y), std::string(80, ' ')) << y;
}

TEST_F(Variables, ListBeepsAtEitherEnd) {
    open_script("LET V1 = 1\n");
    for (KeyCode key : {KEY_PGDN, KEY_PGUP, KeyCode('x')}) {
        int beeps = speaker_beep_count();
        type_after_discard(key);
        allow_empty_waits(1);
        show_all_variables();   // ten variables: a single group
        EXPECT_EQ(speaker_beep_count(), beeps + 1) << key;
    }
}

}  // namespace
