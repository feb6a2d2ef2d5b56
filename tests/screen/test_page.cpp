// The page view: title and legend lines, pages and their sharing of a line, the cursor
// keys at line ends and script ends, line attributes, following the execution line.
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/screen/screen_fixture.h"

using PageTest = ScreenTest;

// Columns 2 to 10 of a title line: "Line " and four digits.
static std::string line_no(const std::string& r) { return r.substr(1, 9); }

// Strings count from 0 and screen columns from 1, so substr(33, 13) is columns 34 to 46. The rest
// of the row is line characters, except for the number on the left and the five-character quiet
// marker in columns 74 to 78.
TEST_F(PageTest, TitleLineColumnByColumn) {
    open(numbered(3));
    std::string t = row(1);
    EXPECT_EQ(static_cast<uint8_t>(t[0]), 0xC4);
    EXPECT_EQ(t.substr(1, 9), "Line 0001");
    for (int x = 11; x <= 33; ++x) EXPECT_EQ(char_at(x, 1), 0xC4) << x;
    EXPECT_EQ(t.substr(33, 13), "MAIN TEST.TVL");
    for (int x = 47; x <= 73; ++x) EXPECT_EQ(char_at(x, 1), 0xC4) << x;
    EXPECT_EQ(t.substr(73, 5), ".....");
    EXPECT_EQ(char_at(79, 1), 0xC4);
    EXPECT_EQ(char_at(80, 1), 0xC4);
    EXPECT_EQ(attr_at(40, 1), 0x1F);
    // The whole row is compared, so the legend has to fill all 80 columns exactly.
    EXPECT_EQ(row(25), KEY_LEGEND);
    for (int x : {1, 40, 80}) EXPECT_EQ(attr_at(x, 25), 0x30) << x;
}

// Line n, counted from 1, is on row n + 1 of the first page. Six times Down from row 2 leads to
// row 8, two rows under the last line, and the title goes on counting to 7 although the script has
// five lines.
TEST_F(PageTest, ShortScriptLeavesEmptyRowsTheCursorCanReach) {
    open("LET V1 = 1\nLET V1 = 2\nLET V1 = 3\nLET V1 = 4\nLET V1 = 5\n");
    EXPECT_EQ(row(6).substr(0, 10), "LET V1 = 5");
    for (int y = 7; y <= 24; ++y) EXPECT_EQ(row(y), std::string(80, ' ')) << y;
    for (int i = 0; i < 6; ++i) press(KEY_DOWN);
    int x, y;
    cursor_abs(&x, &y);
    EXPECT_EQ(y, 8);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(line_no(row(1)), "Line 0007");
    EXPECT_EQ(beeps_since_mark(), 0);
    // The script fits on one page, so each page key has nowhere to go: it beeps once and page_top
    // stays 0.
    for (KeyCode k : {KEY_PGDN, KEY_CTRL_PGDN, KEY_PGUP, KEY_CTRL_PGUP}) {
        mark_beeps();
        press(k);
        EXPECT_EQ(beeps_since_mark(), 1) << k;
        EXPECT_EQ(win().page_top, 0);
    }
}

TEST_F(PageTest, ScriptOfTwentyFourLinesPagesWithOneSharedLine) {
    open(numbered(24));
    EXPECT_EQ(row(24).substr(0, 11), "LET V1 = 23");
    for (int i = 0; i < 22; ++i) press(KEY_DOWN);
    EXPECT_EQ(win().cursor_y, 24);
    press(KEY_DOWN);
    EXPECT_EQ(row(2).substr(0, 11), "LET V1 = 23");
    EXPECT_EQ(row(3).substr(0, 11), "LET V1 = 24");
    EXPECT_EQ(row(4), std::string(80, ' '));
    EXPECT_EQ(win().cursor_y, 3);
    EXPECT_EQ(line_no(row(1)), "Line 0024");

    // Ctrl-PgUp goes to the first line of the script and does not keep the cursor's row: it was on
    // 3 and is now on 2.
    press(KEY_CTRL_PGUP);
    EXPECT_EQ(row(2).substr(0, 10), "LET V1 = 1");
    EXPECT_EQ(win().cursor_y, 2);
    EXPECT_EQ(line_no(row(1)), "Line 0001");
    for (int i = 0; i < 22; ++i) press(KEY_DOWN);
    press(KEY_DOWN);
    EXPECT_EQ(line_no(row(1)), "Line 0024");
    mark_beeps();
    press(KEY_DOWN);   // the cursor may go onto the empty rows under the end
    EXPECT_EQ(beeps_since_mark(), 0);
    EXPECT_EQ(line_no(row(1)), "Line 0025");
}

// The script has 61 lines. "LET V1 = 1" ends in column 10, and the line reached by PgDn is one
// character longer, so the column is kept there.
TEST_F(PageTest, PageKeysKeepTheRowAndClampTheColumn) {
    open(numbered(60) + "X\n");
    press(KEY_END);
    EXPECT_EQ(win().cursor_x, 10);
    press(KEY_PGDN);
    EXPECT_EQ(win().page_top, 22);
    EXPECT_EQ(row(2).substr(0, 11), "LET V1 = 23");
    EXPECT_EQ(win().cursor_y, 2);
    EXPECT_EQ(win().cursor_x, 10);
    press(KEY_CTRL_PGDN);
    // The last page puts the last line, index 60, on the last row: with page_top 38 it is on row
    // 60 - 38 + 2 = 24.
    EXPECT_EQ(win().page_top, 60 - 25 + 3);
    EXPECT_EQ(win().cursor_line, 60);
    EXPECT_EQ(win().cursor_x, 1);      // the last line "X" has one character
    press(KEY_PGUP);
    // PgUp moves by 22 lines from where the page is, giving 16, not a multiple of 22. The last row
    // then shows index 38, which is "LET V1 = 39".
    EXPECT_EQ(win().page_top, 38 - 22);
    press(KEY_CTRL_END);
    EXPECT_EQ(win().cursor_y, 24);
    EXPECT_EQ(win().cursor_x, 11);      // "LET V1 = 39"
    press(KEY_HOME);
    EXPECT_EQ(win().cursor_x, 1);
    press(KEY_CTRL_HOME);
    EXPECT_EQ(win().cursor_line, win().page_top);
}

// The beeps are counted from a single mark: one for Left and one for Up at the start of the
// script. The final count of 2 shows that none of the later moves beeped, including the one under
// the end.
TEST_F(PageTest, ArrowsWrapAtLineEndsAndBeepAtScriptEnds) {
    open("AB\nCDE\n");
    mark_beeps();
    press(KEY_LEFT);                       // line 1, column 1
    EXPECT_EQ(beeps_since_mark(), 1);
    press(KEY_UP);
    EXPECT_EQ(beeps_since_mark(), 2);
    press(KEY_RIGHT);
    press(KEY_RIGHT);                      // past "B": column 1 of line 2
    EXPECT_EQ(win().cursor_y, 3);
    EXPECT_EQ(win().cursor_x, 1);
    press(KEY_LEFT);                       // back onto "B"
    EXPECT_EQ(win().cursor_y, 2);
    EXPECT_EQ(win().cursor_x, 2);
    press(KEY_DOWN);
    EXPECT_EQ(win().cursor_x, 2);
    press(KEY_DOWN);                       // empty row under the end: column 1
    EXPECT_EQ(win().cursor_x, 1);
    press(KEY_LEFT);                       // wraps to the last character of line 2
    EXPECT_EQ(win().cursor_y, 3);
    EXPECT_EQ(win().cursor_x, 3);
    EXPECT_EQ(beeps_since_mark(), 2);
}

// The 23 lines fill the page exactly, with line index 22 on row 24. There is no empty row to step
// onto, as there is under a shorter script, so Right and Down both beep and the cursor stays.
TEST_F(PageTest, RightAtTheEndOfTheLastLineOnTheLastRowBeeps) {
    open(numbered(23));
    press(KEY_CTRL_END);
    EXPECT_EQ(win().cursor_line, 22);
    mark_beeps();
    press(KEY_RIGHT);
    EXPECT_EQ(beeps_since_mark(), 1);
    press(KEY_DOWN);
    EXPECT_EQ(beeps_since_mark(), 2);
    EXPECT_EQ(win().cursor_line, 22);
}

// The values are text attributes: foreground in the low four bits, background above them, and 0x80
// for blinking. A breakpoint is the plain colour with the blink bit set, as in 0x1F + 0x80 = 0x9F.
struct AttrCase {
    int16_t mono;
    uint8_t plain, breakpoint, exec, legend;
};

TEST_F(PageTest, LineAttributesInColourAndMonochrome) {
    for (AttrCase c : {AttrCase{0, 0x1F, 0x9F, 0x71, 0x30}, AttrCase{1, 0x0F, 0x8F, 0x70, 0x70}}) {
        SCOPED_TRACE(c.mono);
        // Set before open, so that the window takes its colours from it when it is first drawn.
        opt_monochrome = c.mono;
        open(numbered(5));
        BreakpointTable[1].line = 1;
        snprintf(BreakpointTable[1].file_name, sizeof BreakpointTable[1].file_name, "%s",
                 (dir + "/test.tvl").c_str());   // the file name is compared without case
        BreakpointTable[2].line = 0;
        snprintf(BreakpointTable[2].file_name, sizeof BreakpointTable[2].file_name, "%s",
                 win().file_name);
        // The slots were written straight into the table, which draws nothing, so the page has to
        // be redrawn before its attributes are read.
        draw_page();
        // The execution colour wins over the breakpoint colour on the same line. Columns 1 and 80
        // are both checked because the attribute covers the full row, not just the text.
        EXPECT_EQ(attr_at(1, 2), c.exec);        // line 1: executes next, and a breakpoint
        EXPECT_EQ(attr_at(80, 2), c.exec);
        EXPECT_EQ(attr_at(1, 3), c.breakpoint);
        EXPECT_EQ(attr_at(80, 3), c.breakpoint);
        EXPECT_EQ(attr_at(1, 4), c.plain);
        EXPECT_EQ(attr_at(1, 25), c.legend);
        press(KEY_F7);                          // line 1 blinks once execution moves on
        EXPECT_EQ(attr_at(1, 2), c.breakpoint);
        EXPECT_EQ(attr_at(1, 3), c.exec);
        EXPECT_EQ(con_get_attr(), c.plain);     // the window's colours again
        close_window();
        // The table is shared by both rounds, so the slots are emptied along with closing the
        // window.
        clear_breakpoint_slot(1);
        clear_breakpoint_slot(2);
    }
}

// After 21 steps line index 21 is on row 23 and the page has not moved. The next line would be on
// row 24, so the page moves first: page_top becomes 22 - 1 = 21, which keeps the line just
// executed in view on row 2 with the next one on row 3.
TEST_F(PageTest, SteppingMovesThePageWhenTheLineReachesTheLastRow) {
    open(numbered(40));
    for (int i = 0; i < 21; ++i) press(KEY_F7);
    EXPECT_EQ(win().exec_line, 21);
    EXPECT_EQ(win().page_top, 0);
    EXPECT_EQ(attr_at(1, 23), 0x71);
    press(KEY_F7);                          // line 23 would be on row 24
    EXPECT_EQ(win().page_top, 21);
    EXPECT_EQ(row(2).substr(0, 11), "LET V1 = 22");
    EXPECT_EQ(row(3).substr(0, 11), "LET V1 = 23");
    EXPECT_EQ(attr_at(1, 3), 0x71);
    EXPECT_EQ(win().cursor_y, 3);
    EXPECT_EQ(line_no(row(1)), "Line 0023");
}

// A line is cut at 80 columns, not wrapped, and End stops at column 80 although the line has 100
// characters. The 'Z' in the 80th place shows that the cut is exact. A tab takes one cell with its
// own code and is not expanded.
TEST_F(PageTest, LongLinesAndControlCharactersAreShownAsStored) {
    std::string longline(100, 'a');
    longline[79] = 'Z';
    open(longline + "\nA\tB\n");
    EXPECT_EQ(row(2), longline.substr(0, 80));
    press(KEY_END);
    EXPECT_EQ(win().cursor_x, 80);
    EXPECT_EQ(char_at(2, 3), 0x09);
    EXPECT_EQ(char_at(3, 3), 'B');
}

// quiet_mode is one setting for all windows: a window opened later shows the marker at once, in
// its own title line on row 3. Drawing the marker must leave the cursor where it was.
TEST_F(PageTest, QuietMarkerFollowsCtrlF9InEveryWindow) {
    open(numbered(3));
    int x0, y0;
    cursor_abs(&x0, &y0);
    press(KEY_CTRL_F9);
    EXPECT_EQ(row(1).substr(73, 5), "Quiet");
    EXPECT_EQ(attr_at(74, 1), 0x1F);
    int x, y;
    cursor_abs(&x, &y);
    EXPECT_EQ(x, x0);
    EXPECT_EQ(y, y0);
    open(numbered(3), "NESTED", 3, "N.TVL");
    EXPECT_EQ(row(3).substr(73, 5), "Quiet");
    press(KEY_CTRL_F9);
    EXPECT_EQ(row(3).substr(73, 5), ".....");
    EXPECT_EQ(quiet_mode, 0);
}

// Text is put on the screen first, so that giving back an empty screen would fail. The windows
// overlap and have to be undone from the innermost outwards; nesting_level is -1 when none is
// open.
TEST_F(PageTest, ClosingTheLastWindowGivesTheScreenBack) {
    con_gotoxy(1, 1);
    con_puts("before");
    std::vector<Cell> before = whole_screen();
    open(numbered(3));
    open(numbered(3), "NESTED", 4, "N.TVL");
    close_all_windows();
    EXPECT_EQ(nesting_level, -1);
    std::vector<Cell> after = whole_screen();
    EXPECT_EQ(memcmp(before.data(), after.data(), before.size() * sizeof(Cell)), 0);
}

TEST_F(PageTest, UnreadableScriptEndsTheProgram) {
    open(numbered(3));
    // The statement runs in a child process, so replacing the window's file and ending the program
    // do not touch this test. A pipe has no position to set, so drawing the page fails when it
    // goes back to a line; the exit code and the message on standard error are both checked.
    EXPECT_EXIT(
        AS_PROGRAM({
            // A stream that cannot be positioned.
            int fds[2];
            if (pipe(fds) != 0) abort();
            fclose(win().file);
            win().file = fdopen(fds[0], "r");
            draw_page();
        }),
        ::testing::ExitedWithCode(1), "Fsetpos Failure!");
}
