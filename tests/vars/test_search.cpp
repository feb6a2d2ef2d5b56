// Search (F3, Shift-F3): case folding, passing over the previous match, the column and the
// page of a match.
#include <string>

#include "tests/vars/vars_fixture.h"

namespace {

using Search = VarsTest;

void seek(const char* text) {
    snprintf(search_string, sizeof search_string, "%s", text);
    search_text();
}

TEST_F(Search, FindsEveryCaseAndMovesPastThePreviousMatch) {
    open_script("LET V1 = 'let'\nSET a\nSet b\n; set c\naaaa\nLET V2 = 0\n");
    cursor_to(0);
    seek("set");
    EXPECT_STREQ(search_string, "SET");
    EXPECT_EQ(win().cursor_y, 3);
    EXPECT_EQ(win().cursor_x, 1);
    EXPECT_EQ(last_match, 0);
    search_keys(KEY_SHIFT_F3);
    EXPECT_EQ(win().cursor_y, 4);
    search_keys(KEY_SHIFT_F3);
    EXPECT_EQ(win().cursor_y, 5);
    EXPECT_EQ(win().cursor_x, 3);
    EXPECT_EQ(last_match, 2);

    // Overlapping matches, one position further right each time.
    cursor_to(4);
    last_match = -1;
    for (int16_t x : {1, 2, 3}) {
        seek("aa");
        EXPECT_EQ(win().cursor_x, x);
        EXPECT_EQ(win().cursor_y, 6);
    }
}

TEST_F(Search, AMatchUnderTheCursorCountsAndThePreviousColumnIsPassedOver) {
    open_script("xxxxxxxxxFOO\nxxxxxxxxxFOO FOO\nLET V2 = 0\n");
    cursor_to(0, 10);
    seek("foo");
    EXPECT_EQ(win().cursor_y, 2);
    EXPECT_EQ(win().cursor_x, 10);
    // From column 10 of another line, a match that begins there is passed over too.
    cursor_to(1, 10);
    seek("foo");
    EXPECT_EQ(win().cursor_y, 3);
    EXPECT_EQ(win().cursor_x, 14);
}

TEST_F(Search, NotFoundLeavesCursorPageAndLastMatch) {
    open_script("LET V1 = 1\nLET V2 = 2\n");
    for (int32_t line : {0, 6}) {   // a script line, and an empty row under the script
        cursor_to(line, 2);
        last_match = 5;
        allow_empty_waits(1);
        seek("nothing");
        EXPECT_NE(waited_screens().back().find("String Not Found!"), std::string::npos);
        EXPECT_EQ(win().cursor_x, 2);
        EXPECT_EQ(win().cursor_line, line);
        EXPECT_EQ(win().page_top, 0);
        EXPECT_EQ(last_match, 5);
    }
}

TEST_F(Search, AMatchBeyondTheWindowsWidth) {
    struct Case {
        int position;
        bool notice;
    } cases[] = {{85, true}, {80, true}, {79, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        open_script("LET V1 = 1\n" + std::string(c.position, '-') + "HIT\nLET V2 = 0\n");
        cursor_to(0);
        size_t seen = waited_screens().size();
        allow_empty_waits(1);
        seek("hit");
        EXPECT_EQ(win().cursor_x, 80);
        EXPECT_EQ(win().cursor_y, 3);
        EXPECT_EQ(last_match, c.position);
        EXPECT_EQ(waited_screens().size(), seen + (c.notice ? 1 : 0));
        if (c.notice) {
            EXPECT_NE(waited_screens().back().find(
                          "String Found Beyond Screen Boundary \x10\x10"),
                      std::string::npos);
        }
        close_window();
    }
}

TEST_F(Search, AMatchOnThePagesLastLineMovesThePage) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "LET V1 = " + std::to_string(i) + "\n";
    open_script(text);
    ASSERT_EQ(win().page_bottom, 22);
    cursor_to(0);
    seek("= 21");
    EXPECT_EQ(win().page_top, 0);
    EXPECT_EQ(win().cursor_y, 23);
    seek("= 22");
    EXPECT_EQ(win().page_top, 22);
    EXPECT_EQ(win().page_bottom, 44);
    EXPECT_EQ(win().cursor_y, 2);
    EXPECT_EQ(win().cursor_line, 22);

    // A short script ends on its page: its last line is the page's last.
    open_script("LET V1 = 1\nLET V2 = 2\nLET V3 = 3\n");
    cursor_to(0);
    seek("v3");
    EXPECT_EQ(win().page_top, 2);
    EXPECT_EQ(win().cursor_y, 2);
}

TEST_F(Search, ThePromptsOfF3) {
    open_script("LET V1 = 1\n");
    allow_empty_waits(1);   // Esc in the prompt: nothing is sought
    search_keys(KEY_F3);
    EXPECT_TRUE(seen_on_screen("Supply A String To Be Sought"));
    EXPECT_TRUE(seen_on_screen("Press ENTER To Complete Or ESCAPE To Cancel Search"));
    EXPECT_EQ(search_string[0], '\0');
    allow_empty_waits(1);   // Shift-F3 without a string asks for one
    search_keys(KEY_SHIFT_F3);
    EXPECT_NE(waited_screens().back().find("Supply A String To Be Sought"), std::string::npos);

    cursor_to(0);
    seek("v1");
    allow_empty_waits(1);
    search_keys(KEY_F3);
    EXPECT_TRUE(seen_on_screen("Enter/Change A String To Be Sought"));
    EXPECT_NE(waited_screens().back().find("V1\xB0\xB0"), std::string::npos);
    EXPECT_STREQ(search_string, "V1");   // Esc keeps it
}

}  // namespace
