// Boxes: placement on the current window, frame, texts, colours, the cells they save and
// give back, and the beep of the error box.
#include <cstring>
#include <string>

#include "tests/screen/screen_fixture.h"

using BoxTest = ScreenTest;

// The frame corners of a three-row box from column l to r whose top row is t.
static void expect_frame(int l, int r, int t) {
    // These are the single-line box characters of code page 437: the four corners, then both sides
    // of the middle row. The horizontal edges are not compared, since a notice sets its texts into
    // them.
    EXPECT_EQ(char_at(l, t), 0xDA);
    EXPECT_EQ(char_at(r, t), 0xBF);
    EXPECT_EQ(char_at(l, t + 2), 0xC0);
    EXPECT_EQ(char_at(r, t + 2), 0xD9);
    EXPECT_EQ(char_at(l, t + 1), 0xB3);
    EXPECT_EQ(char_at(r, t + 1), 0xB3);
}

// The box is three columns wider than its text and centred: the nine characters of "Searching"
// give twelve columns, 34 to 45.
TEST_F(BoxTest, MessageBoxPlacedOnTheWindowAndGivesBackWhatItFound) {
    open(numbered(30));
    std::vector<Cell> before = whole_screen();
    TextInfo found;
    con_gettextinfo(&found);

    open_message_box("Searching", 0);
    expect_frame(34, 45, 10);
    EXPECT_EQ(row(11).substr(34, 9), "Searching");   // from column 35
    EXPECT_EQ(attr_at(34, 10), BOX_ATTR_COLOR);
    EXPECT_EQ(attr_at(40, 11), BOX_ATTR_COLOR);
    // Columns 33 and 46 are the nearest cells outside the frame, so a box one column too wide
    // fails here.
    EXPECT_NE(attr_at(33, 11), BOX_ATTR_COLOR);     // left of the box: the page
    EXPECT_NE(attr_at(46, 11), BOX_ATTR_COLOR);
    EXPECT_EQ(con_get_cursor_shape(), CURSOR_HIDDEN);

    close_message_box();
    // The byte comparison covers characters and attributes alike. The text window, current
    // attribute and cursor are console state outside the cells, so they are compared one by one.
    std::vector<Cell> after = whole_screen();
    EXPECT_EQ(memcmp(before.data(), after.data(), before.size() * sizeof(Cell)), 0);
    TextInfo now;
    con_gettextinfo(&now);
    EXPECT_EQ(now.left, found.left);
    EXPECT_EQ(now.top, found.top);
    EXPECT_EQ(now.right, found.right);
    EXPECT_EQ(now.bottom, found.bottom);
    EXPECT_EQ(now.attr, found.attr);
    EXPECT_EQ(now.cur_x, found.cur_x);
    EXPECT_EQ(now.cur_y, found.cur_y);
    EXPECT_EQ(message_box.saved_cells, nullptr);
    EXPECT_EQ(con_get_cursor_shape(), CURSOR_BLOCK);
}

// With 0 as second argument the box is placed relative to the current window, here from row 7;
// with 1 it is placed on the whole screen, at rows 10 to 12 again.
TEST_F(BoxTest, FullScreenMessageBoxIgnoresTheNestedWindow) {
    open(numbered(3));
    open(numbered(3), "NESTED", 7, "N.TVL");   // height 19: its own boxes start on row 7
    open_message_box("Question", 0);
    EXPECT_EQ(char_at(35, 7), 0xDA);
    close_message_box();
    open_message_box("Question", 1);
    expect_frame(35, 45, 10);
    close_message_box();
}

TEST_F(BoxTest, NoticeLayoutAndRestore) {
    open(numbered(30));
    std::vector<Cell> before = whole_screen();
    // Just the window's fields are set, not the console cursor. Finding the cursor at 3, 5
    // afterwards shows that the box puts it back from these fields.
    win().cursor_x = 3;
    win().cursor_y = 5;
    allow_empty_waits(1);
    notice_box_text("Hi");
    ASSERT_EQ(snapshots().size(), 1u);
    // Snapshot indexes count from 0: rows[9][25] is column 26 of row 10.
    const Snapshot& s = snapshots()[0];
    // w = 27: columns 26 to 53 of rows 10 to 12.
    EXPECT_EQ(static_cast<uint8_t>(s.rows[9][25]), 0xDA);
    EXPECT_EQ(static_cast<uint8_t>(s.rows[9][52]), 0xBF);
    EXPECT_EQ(static_cast<uint8_t>(s.rows[11][52]), 0xD9);
    EXPECT_EQ(s.rows[9].find("Notice"), 35u);                      // column 36
    EXPECT_EQ(s.rows[10].find("Hi"), 37u);                         // column 38
    EXPECT_EQ(s.rows[11].find("Press Any Key To Continue"), 26u);  // column 27
    EXPECT_EQ(s.shape, CURSOR_HIDDEN);

    std::vector<Cell> after = whole_screen();
    EXPECT_EQ(memcmp(before.data(), after.data(), before.size() * sizeof(Cell)), 0);
    int x, y;
    cursor_abs(&x, &y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 5);
    EXPECT_EQ(con_get_attr(), 0x1F);
    EXPECT_EQ(con_get_cursor_shape(), CURSOR_BLOCK);
}

// The text has to be a writable array, because notice_box shortens it in place: of 80 characters
// 76 remain, which with w = 76 + 2 = 78 still fits the screen.
TEST_F(BoxTest, LongNoticeIsCutInTheCallersText) {
    open(numbered(3));
    char text[100];
    memset(text, 'x', 80);
    text[80] = '\0';
    allow_empty_waits(1);
    notice_box(text);
    EXPECT_EQ(strlen(text), 76u);
    const Snapshot& s = snapshots().at(0);
    EXPECT_EQ(static_cast<uint8_t>(s.rows[9][0]), 0xDA);    // w = 78: columns 1 to 79
    EXPECT_EQ(static_cast<uint8_t>(s.rows[9][78]), 0xBF);
    EXPECT_EQ(s.rows[10].substr(1, 76), std::string(76, 'x'));
    EXPECT_EQ(static_cast<uint8_t>(s.rows[10][78]), 0xB3);
}

// The 'q' is there before the wait and must be discarded; F1 arrives during it. No empty wait is
// allowed, so a box that found no key would throw.
TEST_F(BoxTest, NoticeDropsKeysTypedAheadAndTakesAnyKey) {
    open(numbered(3));
    keyboard_push('q');
    type({{KEY_F1}});   // typed while the box waits: it closes the box
    notice_box_text("Hello");
    EXPECT_TRUE(snapshots().empty());
    EXPECT_EQ(keyboard_pending_count(), 0);
}

// Each round needs its own mark and its own key, because the beep count runs on and each box waits
// to be closed.
TEST_F(BoxTest, ErrorBoxBeepsUnlessQuiet) {
    open(numbered(3));
    for (int16_t quiet : {0, 1}) {
        opt_quiet = quiet;
        mark_beeps();
        type({{'x'}});
        error_box_text("Broken");
        EXPECT_EQ(beeps_since_mark(), quiet ? 0 : 1);
    }
}

TEST_F(BoxTest, MonochromeBoxesAreWhiteOnBlack) {
    opt_monochrome = 1;
    open(numbered(3));
    open_message_box("Mono", 0);
    EXPECT_EQ(attr_at(40, 11), BOX_ATTR_MONO);
    close_message_box();
}

// With no window open there are no window fields to restore from, so the cursor must come back
// from the console's own state, set by hand here.
TEST_F(BoxTest, NoticeBeforeAnyWindowGivesTheConsoleBack) {
    con_window(1, 1, 80, 25);
    con_textattr(0x07);
    con_gotoxy(5, 6);
    std::vector<Cell> before = whole_screen();
    type({{'x'}});
    notice_box_text("Early");
    std::vector<Cell> after = whole_screen();
    EXPECT_EQ(memcmp(before.data(), after.data(), before.size() * sizeof(Cell)), 0);
    int x, y;
    cursor_abs(&x, &y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
}

// The cut is at 76 characters, as for a notice, and the frame then starts in column 1.
TEST_F(BoxTest, OverlongMessageBoxTextIsCutToFit) {
    open(numbered(3));
    std::string text(120, 'm');
    open_message_box(text.c_str(), 0);
    EXPECT_EQ(char_at(1, 10), 0xDA);
    EXPECT_EQ(row(11).substr(1, 76), std::string(76, 'm'));
    close_message_box();
}
