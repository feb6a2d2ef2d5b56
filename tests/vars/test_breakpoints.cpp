// Breakpoints (F4, Shift-F9's target, Ctrl-F4, the Shift-F4 table) and skip-to (F5).
#include <cstdio>
#include <string>

#include "tests/vars/vars_fixture.h"

namespace {

using Breakpoints = VarsTest;

// Lines 0 to 6 hold every kind of line a breakpoint refuses, and an IF; 7 to 19 are LETs.
std::string script() {
    std::string s = "; comment\nLET V1 = 1\n\n:LABEL\nIF V2 = 1\nELSE\nENDIF\n";
    for (int i = 7; i < 20; ++i) s += "LET V3 = " + std::to_string(i) + "\n";
    return s;
}

// Writes a slot directly, past the checks of toggle_breakpoint(), so a test can store a label line
// or a path of its own. snprintf cuts a name that is too long and still terminates it.
void set_slot(int slot, int32_t line, const char* name) {
    BreakpointTable[slot].line = line;
    snprintf(BreakpointTable[slot].file_name, sizeof BreakpointTable[slot].file_name, "%s", name);
}

TEST_F(Breakpoints, TenSlotsThenARefusalAndAFreedSlotIsTakenAgain) {
    open_script(script());
    const int32_t lines[] = {1, 4, 7, 8, 9, 10, 11, 12, 13, 14};
    for (int32_t l : lines) {
        cursor_to(l);
        toggle_breakpoint();
    }
    for (int s = 1; s <= 10; ++s) {
        EXPECT_EQ(BreakpointTable[s].line, lines[s - 1]);
        EXPECT_STREQ(BreakpointTable[s].file_name, win().file_name);
    }
    // Toggling leaves slot 0 alone; set_cursor_target() is what fills it.
    EXPECT_EQ(BreakpointTable[0].file_name[0], '\0');
    // A breakpoint line other than the highlighted one blinks.
    EXPECT_NE(con_cell(1, 7 - win().page_top + 2 + win().top - 1).attr & 0x80, 0);

    // The eleventh toggle shows its refusal and waits for a key. With no key queued, that wait has
    // to be allowed beforehand.
    allow_empty_waits(1);
    cursor_to(15);
    toggle_breakpoint();
    EXPECT_TRUE(seen_on_screen("Sorry No Breakpoints Left. Toggle One Off & Try Again!"));
    for (int s = 1; s <= 10; ++s) EXPECT_EQ(BreakpointTable[s].line, lines[s - 1]);

    cursor_to(7);
    toggle_breakpoint();   // off again: its slot is free
    EXPECT_EQ(BreakpointTable[3].line, 0);
    EXPECT_EQ(BreakpointTable[3].file_name[0], '\0');
    EXPECT_EQ(con_cell(1, 7 - win().page_top + 2).attr & 0x80, 0);
    cursor_to(15);
    toggle_breakpoint();
    EXPECT_EQ(BreakpointTable[3].line, 15);
}

// A stored line of 0 can mean the script's first line or a cleared slot, so the file name decides
// whether a slot is in use. The empty slot 2 at the end shows that the second toggle found the
// entry in slot 1 and did not add another.
TEST_F(Breakpoints, ABreakpointOnTheFirstLineIsARealEntry) {
    open_script("LET V1 = 1\nLET V2 = 2\n");
    cursor_to(0);
    toggle_breakpoint();
    EXPECT_EQ(BreakpointTable[1].line, 0);
    EXPECT_STREQ(BreakpointTable[1].file_name, win().file_name);
    toggle_breakpoint();
    EXPECT_EQ(BreakpointTable[1].file_name[0], '\0');
    EXPECT_EQ(BreakpointTable[2].file_name[0], '\0');
}

TEST_F(Breakpoints, LinesThatCannotStopARun) {
    open_script(script());
    // comment, blank, label, ELSE, ENDIF, an empty row under the end of the script
    for (int32_t l : {0, 2, 3, 5, 6, 22}) {
        SCOPED_TRACE(l);
        size_t seen = waited_screens().size();
        // Both calls below refuse the line, and each waits once on its message, which gives the
        // two extra screens counted further down.
        allow_empty_waits(2);
        cursor_to(l);
        toggle_breakpoint();
        EXPECT_EQ(set_cursor_target(), 1);
        EXPECT_EQ(waited_screens().size(), seen + 2);
        EXPECT_NE(waited_screens().back().find("That Line Not Executable!"), std::string::npos);
    }
    // Starts at slot 0, because a refused set_cursor_target() must not leave a target behind
    // either.
    for (int s = 0; s < BREAKPOINT_SLOTS; ++s) EXPECT_EQ(BreakpointTable[s].file_name[0], '\0');
    cursor_to(9);
    EXPECT_EQ(set_cursor_target(), 0);
    EXPECT_EQ(BreakpointTable[0].line, 9);
    EXPECT_STREQ(BreakpointTable[0].file_name, win().file_name);
}

TEST_F(Breakpoints, SkipToAcceptsElseAndEndifButNotCommentsOrEmptyRows) {
    open_script(script());
    int32_t start = win().exec_line;
    for (int32_t l : {0, 2, 3, 22}) {
        allow_empty_waits(1);
        cursor_to(l);
        skip_to_cursor();
        EXPECT_EQ(win().exec_line, start) << l;
    }
    EXPECT_EQ(waited_screens().size(), 4u);
    EXPECT_NE(waited_screens().back().find("That Line Not Executable!"), std::string::npos);
    for (int32_t l : {5, 6, 12}) {
        cursor_to(l, 3);
        skip_to_cursor();
        EXPECT_EQ(win().exec_line, l);
        EXPECT_EQ(win().cursor_x, 3);   // the cursor stays
    }
    // Still the four screens of the refused lines, so an accepted skip shows no message and waits
    // for no key.
    EXPECT_EQ(waited_screens().size(), 4u);
}

TEST_F(Breakpoints, ClearAllAsksFirst) {
    open_script(script());
    set_slot(0, 9, win().file_name);
    set_slot(4, 8, win().file_name);
    allow_empty_waits(1);   // Esc
    clear_breakpoints();
    EXPECT_NE(snapshot_row(0, 11).find(
                  "Will Clear All Breakpoints! Press ESC To Cancel, Anything Else To Proceed"),
              std::string::npos);
    EXPECT_EQ(BreakpointTable[4].line, 8);
    EXPECT_EQ(BreakpointTable[0].line, 9);
    keyboard_push(KEY_ENTER);
    clear_breakpoints();
    // Confirming empties slot 0 as well as the ten numbered slots.
    for (int s = 0; s < BREAKPOINT_SLOTS; ++s) {
        EXPECT_EQ(BreakpointTable[s].line, 0);
        EXPECT_EQ(BreakpointTable[s].file_name[0], '\0');
    }
}

TEST_F(Breakpoints, TheTableListsEverySlot) {
    open_script(script());
    std::string before;
    // Keeps all 25 rows, to prove at the end that the table puts back the screen it covered.
    for (int y = 1; y <= 25; ++y) before += screen_row(y);
    set_slot(0, 3, win().file_name);   // never listed
    set_slot(1, 11, win().file_name);
    // This path is too long for the name column, so the row is expected to show only SCRIPT.TVL.
    set_slot(2, 4, "/a/long/directory/name/that/goes/on/and/on/SCRIPT.TVL");
    // 37 letters and the four characters of "/A.T" make 41, a length the table still shows whole,
    // directory included.
    std::string forty_one(37, 'd');
    forty_one += "/A.T";
    set_slot(10, 0, forty_one.c_str());
    allow_empty_waits(1);
    show_breakpoint_table();
    ASSERT_EQ(waited_screens().size(), 1u);
    // Screen columns count from 1 and string offsets from 0, hence x - 1. Only as many characters
    // as the text has are compared, so a trailing space in the text proves that the entry ends
    // there.
    auto at = [](int y, int x, const std::string& text) {
        return snapshot_row(0, y).substr(static_cast<size_t>(x - 1), text.size()) == text;
    };
    EXPECT_TRUE(at(1, 27, "TVLDEBUG Breakpoint Status"));
    EXPECT_TRUE(at(25, 20, "Press Any Key To Return To Debug Session"));
    EXPECT_TRUE(at(4, 3, "Breakpoint  #  Breakpoint File Name                       Breakpoint Line  #"));
    EXPECT_TRUE(at(5, 3, ".............  .........................................  .................."));
    EXPECT_TRUE(at(7, 6, "1 "));
    EXPECT_TRUE(at(7, 18, std::string(win().file_name) + " "));
    // Slot s is listed on row s + 6, and lines are shown counted from 1: the stored 11 appears as
    // 12, and the 0 in slot 10 as 1.
    EXPECT_TRUE(at(7, 65, "12 "));
    EXPECT_TRUE(at(8, 18, "SCRIPT.TVL "));
    EXPECT_TRUE(at(8, 65, "5 "));
    for (int y = 9; y <= 15; ++y) {
        EXPECT_TRUE(at(y, 18, "Not In Use")) << y;
        EXPECT_TRUE(at(y, 65, "Not In Use")) << y;
    }
    EXPECT_TRUE(at(16, 6, "10"));
    EXPECT_TRUE(at(16, 18, forty_one));
    EXPECT_TRUE(at(16, 65, "1 "));
    std::string after;
    for (int y = 1; y <= 25; ++y) after += screen_row(y);
    EXPECT_EQ(after, before);
}

}  // namespace
