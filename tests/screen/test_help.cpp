// The help pages: the text, three pages of 21 lines, paging with its beeps, and the screen
// given back cell for cell.
#include <cstring>
#include <string>

#include "tests/screen/screen_fixture.h"

using HelpTest = ScreenTest;

static std::string help_row(const Snapshot& s, int y) { return s.rows[y - 1].substr(1, 78); }
static std::string padded(const char* line) {
    std::string s(line);
    s.resize(78, ' ');
    return s;
}

TEST_F(HelpTest, TextHasSixtyTwoLinesThatFitAPageRow) {
    ASSERT_EQ(help_line_count, 62);
    EXPECT_STREQ(HelpText[62], "");
    for (int i = 0; i < help_line_count; ++i) {
        EXPECT_NE(HelpText[i][0], '\0') << i;
        EXPECT_LE(strlen(HelpText[i]), 78u) << i;
    }
    EXPECT_STREQ(HelpText[21], "          the next breakpoint, or to completion");
    EXPECT_STREQ(HelpText[39], " ");
}

TEST_F(HelpTest, PagesAndTheirKeys) {
    open(numbered(30));
    win().cursor_x = 5;
    win().cursor_y = 9;
    con_gotoxy(5, 9);
    std::vector<Cell> before = whole_screen();
    // Each empty wait takes a snapshot of the page shown and answers Esc, which ends help;
    // so every sequence below is a separate visit.
    const struct {
        std::vector<TypedKey> keys;
        int first_line;   // 1-based, of the page left on screen
        int beeps;
    } visits[] = {
        {{}, 1, 0},
        {{{KEY_PGUP}}, 1, 1},
        {{{KEY_PGDN}}, 22, 0},
        {{{KEY_PGDN}, {KEY_PGDN}}, 43, 0},
        {{{KEY_PGDN}, {KEY_PGDN}, {KEY_PGDN}}, 43, 1},
        {{{KEY_PGDN}, {KEY_PGDN}, {KEY_PGUP}}, 22, 0},
        {{{KEY_ENTER}, {'x'}, {KEY_F1}}, 1, 3},
    };
    for (const auto& v : visits) {
        SCOPED_TRACE(v.first_line);
        type(v.keys);
        allow_empty_waits(1);
        mark_beeps();
        show_help();
        EXPECT_EQ(beeps_since_mark(), v.beeps);
        const Snapshot& s = snapshots().back();
        EXPECT_EQ(s.rows[0].find("TVLDEBUG Help"), 33u);
        EXPECT_EQ(s.rows[24].find("PgDn = More Help  PgUp = Previous Help  ESC = Return"), 13u);
        EXPECT_EQ(static_cast<uint8_t>(s.rows[0][0]), 0xDA);
        EXPECT_EQ(static_cast<uint8_t>(s.rows[24][79]), 0xD9);
        EXPECT_EQ(help_row(s, 2), std::string(78, ' '));
        for (int y = 3; y <= 23; ++y) {
            int line = v.first_line + y - 3;
            std::string want = line <= 62 ? padded(HelpText[line - 1]) : std::string(78, ' ');
            EXPECT_EQ(help_row(s, y), want) << y;
        }
        EXPECT_EQ(s.shape, CURSOR_HIDDEN);

        std::vector<Cell> after = whole_screen();
        EXPECT_EQ(memcmp(before.data(), after.data(), before.size() * sizeof(Cell)), 0);
        int x, y;
        cursor_abs(&x, &y);
        EXPECT_EQ(x, 5);
        EXPECT_EQ(y, 9);
        EXPECT_EQ(con_get_cursor_shape(), CURSOR_BLOCK);
    }
}
