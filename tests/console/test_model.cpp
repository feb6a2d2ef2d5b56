// The cell model through the headless back end: output and wrapping inside a window,
// clearing, the attribute rules, rectangle copies and the cursor shapes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/console.h"

namespace {

// Each test gets a freshly opened headless console, so window, attribute and cells start from the
// defaults. A failed open stops the test before its body runs.
struct Model : ::testing::Test {
    void SetUp() override {
        char err[128];
        ASSERT_TRUE(console_open(CONSOLE_HEADLESS, err, sizeof err)) << err;
    }
    void TearDown() override { console_close(); }
};

// Takes a screen row counted from 1, whatever the window. The buffer holds 80 cells and the
// terminator, and the text is copied into the returned string before the buffer goes away.
std::string row(int y) {
    char text[81];
    con_row_text(y, text);
    return text;
}

TEST_F(Model, StartsBlankGreyOnBlackWithUnderlineCursor) {
    EXPECT_EQ(row(1), std::string(80, ' '));
    EXPECT_EQ(con_cell(80, 25).attr, 0x07);
    EXPECT_EQ(con_get_cursor_shape(), CURSOR_UNDERLINE);
    TextInfo ti;
    con_gettextinfo(&ti);
    EXPECT_EQ(ti.left, 1);
    EXPECT_EQ(ti.top, 1);
    EXPECT_EQ(ti.right, 80);
    EXPECT_EQ(ti.bottom, 25);
    EXPECT_EQ(ti.cur_x, 1);
    EXPECT_EQ(ti.cur_y, 1);
}

// Past the right edge the output goes on at column 1 of the same row: nothing scrolls, so
// a box can fill the bottom-right cell of its rectangle.
TEST_F(Model, OutputWrapsToColumnOneOfTheSameRowAndNeverScrolls) {
    con_window(11, 24, 15, 25);
    // Cursor positions are relative to the window: (1, 2) here is column 11, row 25 of the screen.
    con_gotoxy(1, 2);
    con_textattr(0x1E);
    con_puts("abcdefg");
    // The window is five columns wide: "abcde" fills columns 11 to 15, then "fg" overwrites "ab".
    // The cursor ends at window column 3, which is screen column 11 + 3 - 1 = 13.
    EXPECT_EQ(row(25).substr(10, 5), "fgcde");
    EXPECT_EQ(con_wherex(), 3);
    EXPECT_EQ(con_wherey(), 2);
    int x, y;
    con_cursor_abs(&x, &y);
    EXPECT_EQ(x, 13);
    EXPECT_EQ(y, 25);
    EXPECT_EQ(row(24), std::string(80, ' '));  // nothing moved up
    EXPECT_EQ(con_cell(15, 25).attr, 0x1E);
    EXPECT_EQ(con_cell(16, 25).ch, ' ');  // nothing outside the window
}

TEST_F(Model, ControlBytesAreGlyphs) {
    con_puts("a\n\r\tb");
    // Newline, carriage return and tab each fill one cell and move the cursor by one, so five
    // bytes leave it at column 6.
    EXPECT_EQ(row(1).substr(0, 5), "a\n\r\tb");
    EXPECT_EQ(con_wherex(), 6);
    EXPECT_EQ(con_wherey(), 1);
}

TEST_F(Model, PrintfFormatsAtTheCursor) {
    con_gotoxy(2, 1);
    con_printf("Line %04d", 7);
    EXPECT_EQ(row(1).substr(0, 11), " Line 0007 ");
}

TEST_F(Model, ClrscrFillsTheWindowWithTheAttributeAndHomes) {
    con_puts("outside");
    con_window(3, 2, 6, 4);
    con_textcolor(15);
    con_textbackground(3);
    con_gotoxy(2, 2);
    con_clrscr();
    // Background 3 and foreground 15 make 0x3F. Two opposite corners of the window must have it,
    // while the cells just right of and just below the window keep 0x07.
    EXPECT_EQ(con_cell(3, 2).attr, 0x3F);
    EXPECT_EQ(con_cell(6, 4).attr, 0x3F);
    EXPECT_EQ(con_cell(7, 4).attr, 0x07);
    EXPECT_EQ(con_cell(3, 5).attr, 0x07);
    EXPECT_EQ(row(1).substr(0, 7), "outside");
    EXPECT_EQ(con_wherex(), 1);
    EXPECT_EQ(con_wherey(), 1);
}

TEST_F(Model, ClreolClearsToTheWindowEdgeOnly) {
    con_puts(std::string(80, 'x').c_str());
    con_window(1, 1, 40, 25);
    // From column 31 to the window edge at 40 is ten cells; the x's from 41 on must survive.
    con_gotoxy(31, 1);
    con_textattr(0x47);
    con_clreol();
    EXPECT_EQ(row(1), std::string(30, 'x') + std::string(10, ' ') + std::string(40, 'x'));
    EXPECT_EQ(con_cell(31, 1).attr, 0x47);
    EXPECT_EQ(con_cell(41, 1).attr, 0x07);
    EXPECT_EQ(con_wherex(), 31);  // the cursor stays
}

// The attribute byte holds the foreground in bits 0 to 3, the background in bits 4 to 6 and blink
// in bit 7. Foreground 15 + 128 on 0x17 gives 0x80 + 0x10 + 0x0F = 0x9F; background 2 on 0x9F
// gives 0x80 + 0x20 + 0x0F = 0xAF.
TEST_F(Model, ColourRules) {
    struct Case {
        uint8_t start;
        bool fg;
        int value;
        uint8_t expect;
    } cases[] = {
        {0x17, true, 15, 0x1F},         // foreground keeps the background
        {0x17, true, 15 + 128, 0x9F},   // + 128 blinks
        {0x9F, true, 14, 0x1E},         // a plain colour stops the blink
        {0x1F, false, 15, 0x7F},        // white as background shows light grey
        {0x1F, false, 4 + 128, 0x4F},   // only the low three bits count
        {0x9F, false, 2, 0xAF},         // the blink bit stays
    };
    for (const Case& c : cases) {
        con_textattr(c.start);
        if (c.fg)
            con_textcolor(c.value);
        else
            con_textbackground(c.value);
        EXPECT_EQ(con_get_attr(), c.expect) << "start " << int(c.start) << " value " << c.value;
    }
}

TEST_F(Model, GettextPuttextRoundTripAndRefuseOffScreen) {
    con_gotoxy(10, 10);
    con_textattr(0x9E);
    con_puts("HELLO");
    Cell saved[3 * 7];
    ASSERT_TRUE(con_gettext(9, 9, 15, 11, saved));
    // Cells are saved row by row, seven to a row, so index 7 + 1 is the second row and second
    // column: screen cell (10, 10).
    EXPECT_EQ(saved[7 + 1].ch, 'H');
    EXPECT_EQ(saved[7 + 1].attr, 0x9E);
    // Clears with 0x9E still current, so the 0x07 found at column 15 afterwards can only come from
    // the saved cells.
    con_clrscr();
    ASSERT_TRUE(con_puttext(9, 9, 15, 11, saved));
    EXPECT_EQ(row(10).substr(9, 5), "HELLO");
    EXPECT_EQ(con_cell(14, 10).attr, 0x9E);
    EXPECT_EQ(con_cell(15, 10).attr, 0x07);  // as saved, not as cleared

    Cell big[81 * 26];
    // Each rectangle breaks one rule: left, right, top or bottom off the screen, then left past
    // right and top past bottom.
    int bad[][4] = {{0, 1, 5, 5}, {1, 1, 81, 5}, {1, 0, 5, 5}, {1, 1, 5, 26}, {6, 1, 5, 5},
                    {1, 6, 5, 5}};
    for (auto& r : bad) {
        EXPECT_FALSE(con_gettext(r[0], r[1], r[2], r[3], big));
        EXPECT_FALSE(con_puttext(r[0], r[1], r[2], r[3], big));
    }
    EXPECT_FALSE(con_gettext(1, 1, 1, 1, nullptr));
    EXPECT_TRUE(con_gettext(1, 1, 80, 25, big));
}

TEST_F(Model, BadCoordinatesAreIgnored) {
    con_window(5, 5, 10, 10);
    con_gotoxy(3, 3);
    con_window(0, 1, 10, 10);
    con_window(5, 5, 81, 10);
    con_window(10, 5, 5, 10);
    // The window is six columns wide, so column 7 is refused although it would still be on the
    // screen.
    con_gotoxy(7, 1);
    con_gotoxy(0, 1);
    TextInfo ti;
    con_gettextinfo(&ti);
    EXPECT_EQ(ti.left, 5);
    EXPECT_EQ(ti.right, 10);
    EXPECT_EQ(ti.cur_x, 3);
    EXPECT_EQ(ti.cur_y, 3);
    // Off the screen the character reads as 0, unlike a blank cell, which holds a space.
    EXPECT_EQ(con_cell(0, 1).ch, 0);
    EXPECT_EQ(con_cell(81, 1).ch, 0);
    char text[81];
    con_row_text(26, text);
    EXPECT_STREQ(text, "");
}

TEST_F(Model, NulCellsReadBackAsBlanks) {
    Cell zero[2] = {{0, 0x07}, {'x', 0x07}};
    ASSERT_TRUE(con_puttext(1, 1, 2, 1, zero));
    EXPECT_EQ(con_cell(1, 1).ch, 0);
    // A NUL copied as it is would end the C string early and shorten the row.
    EXPECT_EQ(row(1).size(), 80u);
    EXPECT_EQ(row(1).substr(0, 2), " x");
}

TEST_F(Model, CursorShapesAndScanLines) {
    struct Case {
        CursorShape shape;
        uint8_t start, end;
    } shapes[] = {{CURSOR_BLOCK, 0, 7}, {CURSOR_UNDERLINE, 6, 7}, {CURSOR_HIDDEN, 0x20, 0}};
    for (const Case& c : shapes) {
        con_set_cursor_shape(c.shape);
        uint8_t s, e;
        con_get_cursor_scanlines(&s, &e);
        EXPECT_EQ(s, c.start);
        EXPECT_EQ(e, c.end);
        // Moves to another shape first, so that underline and hidden must be recovered from the
        // scan lines rather than left over.
        con_set_cursor_shape(CURSOR_BLOCK);
        con_set_cursor_scanlines(s, e);
        EXPECT_EQ(con_get_cursor_shape(), c.shape);
    }
    // Scan lines that match no shape exactly map to the closest one. Bit 0x20 in the start line
    // hides the cursor even when the rest looks like an underline, and so does a start below the
    // end, as in 7 to 2.
    struct Near {
        uint8_t start, end;
        CursorShape shape;
    } nearest[] = {{1, 7, CURSOR_BLOCK}, {5, 7, CURSOR_UNDERLINE}, {7, 7, CURSOR_UNDERLINE},
                   {0x26, 7, CURSOR_HIDDEN}, {7, 2, CURSOR_HIDDEN}, {0, 13, CURSOR_BLOCK}};
    for (const Near& n : nearest) {
        con_set_cursor_scanlines(n.start, n.end);
        EXPECT_EQ(con_get_cursor_shape(), n.shape) << int(n.start) << "/" << int(n.end);
    }
}

TEST_F(Model, ReopeningResetsTheModel) {
    con_window(2, 2, 5, 5);
    con_textattr(0x4F);
    con_puts("x");
    char err[64];
    // Opens again without closing first; the model must still be reset.
    ASSERT_TRUE(console_open(CONSOLE_HEADLESS, err, sizeof err));
    EXPECT_EQ(con_cell(2, 2).ch, ' ');
    EXPECT_EQ(con_get_attr(), 0x07);
    EXPECT_EQ(console_backend(), CONSOLE_HEADLESS);
    console_close();
    console_close();  // twice is harmless
    EXPECT_FALSE(console_is_open());
}

}  // namespace
