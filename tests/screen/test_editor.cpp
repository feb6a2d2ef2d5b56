// The prompt band and its line editor: the band's layout and restore, and the editor's
// key table as sequences of keys with the text, cursor column, beeps and result they give.
#include <cstring>
#include <string>

#include "tests/screen/screen_fixture.h"

using EditorTest = ScreenTest;

constexpr int16_t CTRL = 4;
constexpr int FIELD_ROW = 11;   // the band is rows 10 to 12 of the main window

struct EditCase {
    const char* name;
    std::string initial;
    std::vector<TypedKey> keys;
    int16_t result;     // 0 Enter, 1 Esc (or no keys left, which answers Esc)
    std::string text;   // the result (Enter) or the field's text when the keys ran out
    int column;         // the cursor's column when the keys ran out (column 81 shows as
                        // 80, the cursor cannot leave the band); 0 = not checked
    int beeps;
};

static std::vector<TypedKey> text_keys(const std::string& s) {
    std::vector<TypedKey> keys;
    for (unsigned char ch : s) keys.push_back({static_cast<KeyCode>(ch)});
    return keys;
}

static std::vector<TypedKey> operator+(std::vector<TypedKey> a, const std::vector<TypedKey>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The field's text: row 2 of the band up to the first fill character.
static std::string field_text(const std::string& r) { return r.substr(0, r.find('\xB0')); }

TEST_F(EditorTest, KeyTable) {
    const std::string a80(80, 'a');
    const std::vector<EditCase> cases = {
        {"enter on empty", "", {{KEY_ENTER}}, 0, "", 0, 0},
        {"esc", "keep", {{'x'}, {KEY_ESC}}, 1, "", 0, 0},
        {"typing overwrites", "abc", text_keys("xy") + std::vector<TypedKey>{{KEY_ENTER}}, 0, "xyc", 0, 0},
        {"insert mode", "abc", std::vector<TypedKey>{{KEY_RIGHT}, {KEY_INSERT}} + text_keys("XY"), 1, "aXYbc", 4, 0},
        {"backspace moves without deleting", "abc", {{KEY_END}, {KEY_BACKSPACE}}, 1, "abc", 2, 0},
        {"backspace at column 1", "abc", {{KEY_BACKSPACE}}, 1, "abc", 1, 1},
        {"left at column 1", "", {{KEY_LEFT}}, 1, "", 1, 1},
        {"right stops after the last character", "ab", {{KEY_RIGHT}, {KEY_RIGHT}, {KEY_RIGHT}}, 1, "ab", 3, 1},
        {"right at column 80", a80, {{KEY_END}, {KEY_RIGHT}}, 1, a80, 80, 1},
        {"delete in the middle", "abc", {{KEY_RIGHT}, {KEY_DELETE}}, 1, "ac", 2, 0},
        {"delete at the end", "abc", {{KEY_END}, {KEY_RIGHT}, {KEY_DELETE}}, 1, "abc", 4, 0},
        {"home", "abc", {{KEY_END}, {KEY_HOME}}, 1, "abc", 1, 0},
        {"end", "abc", {{KEY_END}}, 1, "abc", 3, 0},
        {"end on empty", "", {{KEY_END}}, 1, "", 1, 0},
        {"tab beeps", "", {{KEY_TAB}}, 1, "", 1, 1},
        {"function keys beep", "", {{KEY_F1}, {KEY_SHIFT_F1}, {KEY_ALT_F1}, {KEY_F11}}, 1, "", 1, 4},
        {"other extended keys beep", "", {{KEY_PGUP}, {KEY_UP}}, 1, "", 1, 2},
        {"high character typed directly", "", {{130}}, 1, "", 1, 1},
        {"high character from the keypad", "", {{130, 1}}, 1, "\x82", 2, 0},
        {"ctrl-h with ctrl held", "", {{KEY_BACKSPACE, 0, CTRL}, {KEY_ENTER}}, 0, "\x08", 0, 0},
        {"ctrl-m, ctrl-[ and ctrl-i held", "", {{KEY_ENTER, 0, CTRL}, {KEY_ESC, 0, CTRL}, {KEY_TAB, 0, CTRL}, {KEY_ENTER}}, 0, "\x0D\x1B\x09", 0, 0},
        {"enter from the keypad", "", {{KEY_ENTER, 1}, {KEY_ENTER}}, 0, "\x0D", 0, 0},
        {"81st character in overwrite mode", a80, {{KEY_END}, {'b'}, {'c'}}, 1, std::string(79, 'a') + "b", 80, 1},
        {"insert into 80 characters", a80, {{KEY_INSERT}, {'b'}}, 1, a80, 1, 1},
        {"initial text over 80", a80 + "zzz", {{KEY_ENTER}}, 0, a80, 0, 0},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        open(numbered(3));
        type(c.keys);
        allow_empty_waits(1);
        char result[81];
        snprintf(result, sizeof result, "untouched");
        int16_t r = prompt_box(c.initial.c_str(), result, 1, "Title", "Hint");
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(beeps_since_mark(), c.beeps);
        const TypedKey& last = c.keys.back();
        bool plain_last = last.shift == 0 && last.no_scan == 0;
        if (plain_last && last.code == KEY_ENTER) {
            EXPECT_EQ(std::string(result), c.text);
        } else if (plain_last && last.code == KEY_ESC) {
            EXPECT_STREQ(result, "untouched");
        } else {
            EXPECT_STREQ(result, "untouched");
            ASSERT_FALSE(snapshots().empty());
            const Snapshot& s = snapshots().back();
            EXPECT_EQ(field_text(s.rows[FIELD_ROW - 1]), c.text);
            if (c.column) {
                EXPECT_EQ(s.cursor_x, c.column);
            }
            EXPECT_EQ(s.cursor_y, FIELD_ROW);
        }
        close_window();
    }
}

static std::vector<TypedKey> pasted(const std::string& s) {
    std::vector<TypedKey> keys;
    for (unsigned char ch : s) keys.push_back({static_cast<KeyCode>(ch), 1, 0, true});
    return keys;
}

// A bracketed paste is typed in as text, one character after another, up to the field's
// limit (one beep for what does not fit); control characters and escape sequences in it are
// characters, never keys. Keys typed ahead are still dropped: each group below arrives at
// one key wait, and what is left of a group at the next wait is dropped unless pasted.
TEST_F(EditorTest, PasteIsTypedInAsText) {
    struct PasteCase {
        const char* name;
        std::string initial;
        std::vector<std::vector<TypedKey>> groups;
        std::string text;
        int beeps;
    };
    const std::vector<TypedKey> enter = {{KEY_ENTER}};
    const std::vector<PasteCase> cases = {
        {"arrives whole", "", {pasted("LET V9 = 'a b c'"), enter}, "LET V9 = 'a b c'", 0},
        {"typed ahead still dropped", "", {text_keys("xyz"), enter}, "x", 0},
        {"typed keys inside a paste dropped", "", {pasted("ab") + text_keys("Q") + pasted("cd"), enter}, "abcd", 0},
        {"controls and sequences as text", "", {pasted("a\r\x1b[21~\t\x03\x19" "b"), enter}, "a\r\x1b[21~\t\x03\x19" "b", 0},
        {"larger than the field: one beep", std::string(70, 'a'), {{{KEY_END}}, pasted(std::string(20, 'p')), enter}, std::string(69, 'a') + std::string(11, 'p'), 1},
        {"over text, at the cursor", "abcdef", {{{KEY_RIGHT}}, pasted("XY"), enter}, "aXYdef", 0},
        {"insert mode, full field", std::string(78, 'a'), {{{KEY_INSERT}}, pasted("XYZ"), enter}, "XY" + std::string(78, 'a'), 1},
    };
    for (const PasteCase& c : cases) {
        SCOPED_TRACE(c.name);
        open(numbered(3));
        for (const auto& g : c.groups) type_group(g);
        mark_beeps();
        char result[81] = "";
        EXPECT_EQ(prompt_box(c.initial.c_str(), result, 1, "Title", "Hint"), 0);
        EXPECT_EQ(std::string(result), c.text);
        EXPECT_EQ(beeps_since_mark(), c.beeps);
        close_window();
    }
}

TEST_F(EditorTest, CursorShapeFollowsTheMode) {
    open(numbered(3));
    char result[81] = "";
    type({{KEY_INSERT}});
    allow_empty_waits(1);
    prompt_box("", result, 2, "T", "H");
    type({{KEY_INSERT}, {KEY_INSERT}});
    allow_empty_waits(1);
    prompt_box("", result, 2, "T", "H");
    ASSERT_EQ(snapshots().size(), 2u);
    EXPECT_EQ(snapshots()[0].shape, CURSOR_BLOCK);       // insert mode
    EXPECT_EQ(snapshots()[1].shape, CURSOR_UNDERLINE);   // overwrite again
    EXPECT_EQ(con_get_cursor_shape(), CURSOR_BLOCK);
}

TEST_F(EditorTest, BandLayoutAndRestore) {
    open(numbered(30));
    win().cursor_x = 4;
    win().cursor_y = 7;
    con_gotoxy(4, 7);
    std::vector<Cell> before = whole_screen();
    allow_empty_waits(1);
    char result[81] = "";
    prompt_box("abc", result, 1, "Enter A Talvane Variable Name", "Press ENTER");
    const Snapshot& s = snapshots().at(0);
    const std::string& top = s.rows[9];
    EXPECT_EQ(static_cast<uint8_t>(top[0]), 0xCD);
    EXPECT_EQ(static_cast<uint8_t>(top[79]), 0xCD);
    EXPECT_EQ(top.find("Enter A Talvane Variable Name"), 25u);   // (79 - 29) / 2 + 1 = 26
    EXPECT_EQ(s.rows[11].find("Press ENTER"), 34u);              // (79 - 11) / 2 + 1 = 35
    EXPECT_EQ(s.rows[10].substr(0, 3), "abc");
    EXPECT_EQ(s.rows[10].substr(3), std::string(77, '\xB0'));
    EXPECT_EQ(s.cursor_x, 1);
    EXPECT_EQ(s.shape, CURSOR_UNDERLINE);

    std::vector<Cell> after = whole_screen();
    EXPECT_EQ(memcmp(before.data(), after.data(), before.size() * sizeof(Cell)), 0);
    int x, y;
    cursor_abs(&x, &y);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, 7);
    EXPECT_EQ(con_get_attr(), 0x1F);
}

TEST_F(EditorTest, EnterAndEscWithOneBuffer) {
    open(numbered(3));
    char text[81] = "old";
    type({{'n'}, {KEY_ESC}});
    EXPECT_EQ(prompt_box(text, text, 2, "Enter/Change", ""), 1);
    EXPECT_STREQ(text, "old");
    type({{'n'}, {KEY_ENTER}});
    EXPECT_EQ(prompt_box(text, text, 2, "Enter/Change", ""), 0);
    EXPECT_STREQ(text, "nld");
}

TEST_F(EditorTest, ShowOnlyModeTakesAKeyTypedAhead) {
    open(numbered(3));
    keyboard_push('k');
    char result[81] = "same";
    EXPECT_EQ(prompt_box("a value", result, 0, "V1", "Press Any Key To Continue"), 1);
    EXPECT_STREQ(result, "same");
    EXPECT_TRUE(snapshots().empty());
    EXPECT_EQ(keyboard_pending_count(), 0);
}
