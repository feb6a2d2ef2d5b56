// The emulator's variables: the caret/escape translation, references, F2, Shift-F2, Ctrl-F2.
#include <cstring>
#include <string>

#include "platform/speaker.h"
#include "tests/vars/vars_fixture.h"

namespace {

using Variables = VarsTest;

// Letters fold case, so 'A' and 'a' both give 1. The rejected characters include '`' and '{', the
// neighbours just below 'a' and just above 'z', so a range check off by one shows here; 127 is the
// answer for a character with no control form.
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
    // V9 holds a known text because set_variable_literal borrows that variable to read the escape
    // setting. The check after each case proves that it was given back whatever the text was.
    fake.vars[9] = "nine";
    for (const Case& c : cases) {
        // Clearing the log for each case leaves only the last case's requests after the loop,
        // which is why the expected list ends with "plain text".
        fake.log.clear();
        EXPECT_EQ(set_variable_literal(5, c.text), 0) << c.text;
        EXPECT_EQ(fake.vars[5], c.value) << c.text;
        EXPECT_EQ(fake.vars[9], "nine") << c.text;
    }
    // V9 is borrowed for the setting and given back before the value is set.
    std::vector<std::string> expected = {"get V9", "execute \"LET V9=VALUE(LITERAL-ESCAPE)\"",
                                         "get V9", "set V9 \"nine\"", "set V5 \"plain text\""};
    // One read saves the old V9 and the other fetches the setting that the LET put there.
    EXPECT_EQ(fake_log_matching("get V9").size(), 2u);
    std::vector<std::string> tail(fake.log.end() - 5, fake.log.end());
    EXPECT_EQ(tail, expected);
}

TEST_F(Variables, EscapeCharacterIsReadAfreshAndMayBeEmpty) {
    // With '~' as the escape, "~^" gives a literal caret and the backslash is an ordinary
    // character.
    fake_set_setting("LITERAL-ESCAPE", "~");
    set_variable_literal(2, "~^\\");
    EXPECT_EQ(fake.vars[2], "^\\");
    fake_set_setting("LITERAL-ESCAPE", "");
    // No character escapes here: the backslash and '~' come through as they are, and only ^A is
    // translated, to the byte 1.
    set_variable_literal(2, "\\^A~");
    EXPECT_EQ(fake.vars[2], "\\\x01~");
}

TEST_F(Variables, EscapeIsNoneWhenTheSettingCannotBeRead) {
    fake.vars[9] = "\\";   // an old value of V9 must not pass for the setting
    // The LET answers 160, so V9 still holds its old backslash. Code that read V9 regardless would
    // take the backslash as the escape and store \x1b instead.
    fake_set_result("LET V9=VALUE(LITERAL-ESCAPE)", 160);
    set_variable_literal(3, "\\");
    EXPECT_EQ(fake.vars[3], "\\");
    EXPECT_EQ(fake.vars[9], "\\");
}

TEST_F(Variables, RefusedValueIsReported) {
    open_script("LET V1 = 1\n");
    // The error message waits for a key. That wait takes the snapshot that seen_on_screen
    // searches, so without the allowance the call would end in KeysExhausted.
    allow_empty_waits(1);
    EXPECT_NE(set_variable_literal(40, "x"), 0);
    EXPECT_TRUE(seen_on_screen("Error Setting Variable Value"));
}

// An answer that brings fewer bytes than the count it reports (SI 10, three bytes) reads
// as its bytes and then NULs up to the count, never as what the buffer held before; a burst
// of reads gives each variable the same, a long value cut to the buffer.
void short_answer(Regs& regs, IntBuffer* buffer) {
    if (!buffer) {  // the gate's probe
        regs.ax = API_PRESENCE_REPLY;
        return;
    }
    regs.ax = 0;
    // SI carries the variable's number in and the reported length out: 5 reports 200 bytes and
    // other numbers report 10.
    regs.si = regs.si == 5 ? 200 : 10;
    uint16_t n = regs.si == 200 ? 200 : 3;
    if (n > buffer->capacity) n = buffer->capacity;
    memset(buffer->data, 'a', n);
    // out_len is the number of bytes really delivered, which for the 10-byte answer is 3. The gap
    // between it and SI is what the reader has to fill.
    buffer->out_len = n;
}

TEST_F(Variables, ShortAnswersReadAsNulsUpToTheirCount) {
    // This replaces the routine that SetUp installed, so fake.vars and the request triggers play
    // no part in this test.
    int21_set_routine(short_answer);
    char value[32];
    // The 'x' fill makes visible any byte that the read leaves untouched.
    memset(value, 'x', sizeof value);
    int16_t full = 0;
    EXPECT_EQ(read_variable_text(2, value, sizeof value, &full), 0);
    EXPECT_EQ(full, 10);
    // Twelve bytes are compared with an explicit length, since a plain C string would stop at the
    // first NUL: three 'a', seven NULs up to the count of 10, the terminator at index 10, then an
    // untouched 'x'.
    EXPECT_EQ(std::string(value, 12), std::string("aaa\0\0\0\0\0\0\0\0x", 12));

    char values[3][32];
    memset(values, 'x', sizeof values);
    int16_t numbers[3] = {2, 5, 7}, results[3], lengths[3];
    // The results go into one block with a fixed stride, here 32 bytes, so the text of numbers[i]
    // starts at values[i].
    read_variable_texts(numbers, 3, values[0], sizeof values[0], results, lengths);
    // Eleven bytes cover the ten reported ones and the terminator, and must equal what the single
    // read gave.
    EXPECT_EQ(std::string(values[0], 11), std::string(value, 11));
    EXPECT_EQ(std::string(values[1]), std::string(31, 'a'));
    // The length stays the reported 200 although only 31 characters and a terminator fit, so a
    // caller can tell that the value was cut.
    EXPECT_EQ(lengths[1], 200);
    EXPECT_EQ(results[2], 0);
    EXPECT_EQ(std::string(values[2], 11), std::string(value, 11));
}

// A '$' after the V adds one step: V$3 reads V3, finds "7" and returns the value of V7. V$4 fails
// because "abc" is not a number. V99999999 must fail too, not wrap round to a variable that
// exists.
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
        // The buffer starts with "junk" so that the failing cases prove it is emptied. Its 81
        // bytes hold 80 characters and the terminator, which is why the 90 characters of V6 come
        // back as 80.
        char out[81] = "junk";
        EXPECT_EQ(resolve_variable(c.reference, out), c.result) << c.reference;
        EXPECT_EQ(std::string(out), c.value) << c.reference;
    }
}

TEST_F(Variables, ClearAllAsksFirstPlacedOnTheWholeScreen) {
    open_script("LET V1 = 1\nLET V2 = 2\n");
    // The nested window starts at row 2, so a question placed relative to the window would land on
    // another row than the 11 checked below.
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

    // A key other than Esc is enough to proceed, even though the prompt names RET.
    keyboard_push('y');
    clear_all_variables();
    for (const std::string& v : fake.vars) EXPECT_EQ(v, "");
    // Every variable up to the first that the emulator refuses.
    EXPECT_EQ(fake_log_matching("set ").size(), 11u);
    // The fake has ten variables, V0 to V9. The eleventh request, for V10, is the one refused, and
    // it ends the loop.
    EXPECT_TRUE(fake_logged("set V10 \"\""));
}

TEST_F(Variables, ListShowsTheFirstGroupAndGivesTheScreenBack) {
    open_script("LET V1 = 1\n");
    fake.vars.resize(23);
    fake.vars[0] = "zero";
    fake.vars[3] = std::string(90, 'q');
    fake.vars[9] = "nine";
    // The rows are kept as text so that the screen after the list closes can be compared with the
    // one before it opened.
    std::string before;
    for (int y = 1; y <= 25; ++y) before += screen_row(y);
    allow_empty_waits(1);
    show_all_variables();

    ASSERT_EQ(waited_screens().size(), 1u);
    std::string title = snapshot_row(0, 1);
    // The title is centred: 25 characters in 80 columns leave 55, and half of that rounds down to
    // 27.
    EXPECT_EQ(title.find("Display Talvane Variables"), 27u);
    EXPECT_EQ(title[0], '\xCD');
    EXPECT_EQ(snapshot_row(0, 25).find("PgDn = Next Group  PgUp = Previous Group  ESC = Return"),
              12u);
    // Each variable takes two rows, a label row and a value row. The label of Vn is on row 3 + 2n
    // and its value on row 4 + 2n, so V3 is shown on row 10 and V9 on rows 21 and 22.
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
    // V9 is borrowed to ask how many variables there are, so its own value must be back before the
    // list is read and after it closes.
    EXPECT_EQ(fake.vars[9], "nine");
    EXPECT_TRUE(fake_logged("execute \"LET V9=VALUE(VARIABLES)\""));
    // The match is not on the whole line: "get V10" to "get V19" would count as well, so a single
    // hit means that only V1 was read.
    EXPECT_EQ(fake_log_matching("get V1").size(), 1u);   // V10 and later are not read
}

TEST_F(Variables, ListPagesForwardToAShortLastGroup) {
    open_script("LET V1 = 1\n");
    fake.vars.resize(13);
    fake.vars[12] = "twelve";
    // The key is consumed at the first group's wait, so the only empty wait, and the only
    // snapshot, comes on the second group.
    type_after_discard(KEY_PGDN);
    allow_empty_waits(1);
    show_all_variables();
    ASSERT_EQ(waited_screens().size(), 1u);
    EXPECT_EQ(snapshot_row(0, 3).substr(20, 3), "V10");
    // V12 is the third of its group, so its value is on row 4 + 2 * 2 = 8. The rows below must be
    // blank, with nothing left over from the full first group.
    EXPECT_EQ(snapshot_row(0, 8), "twelve" + std::string(74, '\xB0'));
    for (int y = 9; y <= 24; ++y) EXPECT_EQ(snapshot_row(0, y), std::string(80, ' ')) << y;
}

TEST_F(Variables, ListOfTwentyThreeInThreeGroups) {
    open_script("LET V1 = 1\n");
    fake.vars.resize(23);
    fake.vars[22] = "last";
    // PgDn after the first and the second group, PgDn again on the last (a beep).
    type_after_request("get V8", KEY_PGDN);
    // The groups are V0 to V9, V10 to V19 and V20 to V22. Each key is tied to a read within its
    // own group, so it arrives when that group is on its way to the screen. "get V9" would be
    // ambiguous for the first group, as V9 is also borrowed for the count.
    type_after_request("get V18", KEY_PGDN);
    type_after_request("get V21", KEY_PGDN);
    // The counter is cumulative, so only the difference from this point is meaningful.
    int beeps = speaker_beep_count();
    allow_empty_waits(1);
    show_all_variables();
    ASSERT_EQ(waited_screens().size(), 1u);
    EXPECT_EQ(speaker_beep_count(), beeps + 1);
    EXPECT_EQ(snapshot_row(0, 3).substr(20, 3), "V20");
    EXPECT_EQ(snapshot_row(0, 7).substr(20, 3), "V22");
    EXPECT_EQ(snapshot_row(0, 8), "last" + std::string(76, '\xB0'));
    for (int y = 9; y <= 24; ++y) EXPECT_EQ(snapshot_row(0, y), std::string(80, ' ')) << y;

    // PgUp goes back one group.
    type_after_request("get V8", KEY_PGDN);
    // A trigger fires once. When PgUp brings the first group back, reading V8 again types nothing,
    // and the empty wait takes its snapshot there.
    type_after_request("get V18", KEY_PGUP);
    allow_empty_waits(1);
    show_all_variables();
    ASSERT_EQ(waited_screens().size(), 2u);
    EXPECT_EQ(snapshot_row(1, 3).substr(20, 3), "V0 ");
    EXPECT_EQ(snapshot_row(1, 21).substr(20, 3), "V9 ");
}

TEST_F(Variables, ListBeepsAtEitherEnd) {
    open_script("LET V1 = 1\n");
    // With a single group both paging keys have nowhere to go, and 'x' is no command. Each must
    // beep once and leave the list open until the empty wait supplies Esc.
    for (KeyCode key : {KEY_PGDN, KEY_PGUP, KeyCode('x')}) {
        int beeps = speaker_beep_count();
        type_after_discard(key);
        allow_empty_waits(1);
        show_all_variables();   // ten variables: a single group
        EXPECT_EQ(speaker_beep_count(), beeps + 1) << key;
    }
}

}  // namespace

namespace {

// V5 holds "7" and V7 holds "seven", so V5 and V$5 give different values. The base SetUp has to
// run first, because open_script needs its session and tables.
struct GetSet : VarsTest {
    void SetUp() override {
        VarsTest::SetUp();
        open_script("LET V1 = 1\n");
        fake.vars[5] = "7";
        fake.vars[7] = "seven";
    }
};

TEST_F(GetSet, TheNamePromptsTitles) {
    allow_empty_waits(2);   // Esc in both prompts
    get_set_variable();
    EXPECT_TRUE(seen_on_screen("Enter A Talvane Variable Name"));
    EXPECT_TRUE(seen_on_screen("Press ENTER To Retrieve Variable's Value or ESCAPE To CancelGet/Set"));
    // variable_name outlives a call and is the default that the next prompt offers, which also
    // changes the title from "Enter" to "Enter/Change".
    snprintf(variable_name, sizeof variable_name, "V5");
    get_set_variable();
    EXPECT_NE(waited_screens().back().find("Enter/Change A Talvane Variable Name"), std::string::npos);
    EXPECT_NE(waited_screens().back().find(
                  "Press ENTER To Retrieve Variable's Value or ESCAPE To Cancel Get/Set"),
              std::string::npos);
    EXPECT_NE(waited_screens().back().find("V5\xB0"), std::string::npos);
    // Cancelling at the name must send nothing to the emulator.
    EXPECT_TRUE(fake.log.empty());
}

// A bare number gains a V, while "$5" keeps its form and still names V5. The reference through
// another variable is only shown: its title has no "Enter/Change", and the screen asks for any
// key.
TEST_F(GetSet, NamesAndWhatTheyOffer) {
    struct Case {
        const char* typed;
        std::string title;
        std::string value;
        std::string kept;
    } cases[] = {
        {"5", "Enter/Change Value Of Talvane Variable V5", "7", "V5"},
        {"$5", "Enter/Change Value Of Talvane Variable $5", "7", "$5"},
        {"v5", "Enter/Change Value Of Talvane Variable V5", "7", "V5"},
        {"v$5", "Value Of Talvane Variable V$5", "seven", "V$5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        snprintf(variable_name, sizeof variable_name, "%s", c.typed);
        type_after_discard(KEY_ENTER);   // the name as it stands
        allow_empty_waits(1);            // Esc (or any key) at the value
        get_set_variable();
        const std::string& shown = waited_screens().back();
        EXPECT_NE(shown.find(c.title), std::string::npos);
        EXPECT_NE(shown.find(c.value), std::string::npos);
        EXPECT_STREQ(variable_name, c.kept.c_str());   // offered in upper case next time
        EXPECT_TRUE(fake_log_matching("set ").empty());
    }
    EXPECT_NE(waited_screens().back().find("Press Any Key To Continue"), std::string::npos);
}

// X5 has no V, V40 is beyond the fake's ten variables, and V$7 leads to "seven", which is no
// number.
TEST_F(GetSet, AnInvalidNameIsForgotten) {
    for (const char* typed : {"X5", "V40", "V$7"}) {
        SCOPED_TRACE(typed);
        snprintf(variable_name, sizeof variable_name, "%s", typed);
        type_after_discard(KEY_ENTER);
        allow_empty_waits(1);
        get_set_variable();
        EXPECT_NE(waited_screens().back().find(
                      "Not A Valid Talvane Variable Or Variable May Not Be Defined!"),
                  std::string::npos);
        // An emptied name keeps the next prompt from offering the bad one again.
        EXPECT_EQ(variable_name[0], '\0');
    }
}

TEST_F(GetSet, EnterSetsTheValueThroughTheLiteralTranslation) {
    fake.vars[5] = "a^Mb";
    snprintf(variable_name, sizeof variable_name, "5");
    type_after_discard(KEY_ENTER);
    // The late key is a single slot, so the second Enter cannot be queued up front. It is armed by
    // the read of V5, which comes after the name was accepted.
    type_after_request("get V5", KEY_ENTER);
    get_set_variable();
    // Enter on the value as offered still translates it: the two characters ^M become one carriage
    // return.
    EXPECT_EQ(fake.vars[5], "a\rb");
    EXPECT_EQ(fake.log.back(), "set V5 \"a\rb\"");
}

TEST_F(GetSet, ARefusedValueIsReportedTwice) {
    snprintf(variable_name, sizeof variable_name, "5");
    type_after_discard(KEY_ENTER);
    type_after_request("get V5", KEY_ENTER);
    // Key 0 types nothing; the trigger only turns the answer to this request into 1.
    type_after_request("set V5 \"7\"", 0, true);
    // There is one wait for each message: set_variable_literal reports first, then
    // get_set_variable adds its own.
    allow_empty_waits(2);
    get_set_variable();
    ASSERT_EQ(waited_screens().size(), 2u);
    EXPECT_NE(waited_screens()[0].find("Error Setting Variable Value"), std::string::npos);
    EXPECT_NE(waited_screens()[1].find("Problem Setting Variable, May Not Be Defined!"),
              std::string::npos);
}

TEST_F(GetSet, AnUnchangedLongValueIsLeftWhole) {
    fake.vars[5] = std::string(90, 'L');
    snprintf(variable_name, sizeof variable_name, "5");
    type_after_discard(KEY_ENTER);
    type_after_request("get V5", KEY_ENTER);
    get_set_variable();
    // A variable reference yields at most 80 characters, so writing an untouched value back would
    // lose the last ten of these 90. No request may be sent at all.
    EXPECT_TRUE(fake_log_matching("set V5").empty());
    EXPECT_EQ(fake.vars[5], std::string(90, 'L'));
}

}  // namespace
