// The key loop and the runs: keys without an action, F7's result, runs stopped by the
// interruption keys, a failed line and the breakpoint slots, quiet runs, Shift-F9.
#include <cstdio>
#include <string>

#include "tests/screen/screen_fixture.h"

using KeyLoopTest = ScreenTest;

static void set_slot(int slot, int32_t line) {
    BreakpointTable[slot].line = line;
    snprintf(BreakpointTable[slot].file_name, sizeof BreakpointTable[slot].file_name, "%s",
             current_window().file_name);
}

// Ctrl-Y is in the list because it interrupts a run but has no action while the loop waits for a
// key. Each key has to give exactly one beep and leave the screen text as it was.
TEST_F(KeyLoopTest, KeysWithoutAnActionBeepAndChangeNothing) {
    open(numbered(30));
    std::string before = screen_text();
    for (KeyCode k : {KEY_CTRL_Y, KeyCode('a'), KEY_F11, KEY_ALT_F1, KEY_INSERT}) {
        mark_beeps();
        EXPECT_EQ(press(k), 0);
        EXPECT_EQ(beeps_since_mark(), 1) << k;
    }
    EXPECT_EQ(screen_text(), before);
    EXPECT_TRUE(executed().empty());
}

// The cursor starts on row 2, under the title, so row 3 means that Down was taken. Had the early
// F7 been read instead, a line would have been executed.
TEST_F(KeyLoopTest, KeysTypedAheadAreDroppedBeforeTheWait) {
    open(numbered(5));
    keyboard_push(KEY_F7);     // typed while the program was busy
    press(KEY_DOWN);
    EXPECT_TRUE(executed().empty());
    EXPECT_EQ(win().cursor_y, 3);
}

// press types a single key group, but this step needs a second key to close the error box, so both
// are typed first and process_key is called directly. The failed line still counts as executed:
// exec_line moves from 0 to 1, and the next step succeeds.
TEST_F(KeyLoopTest, F7ReturnsTheResultOfTheStep) {
    open(numbered(5));
    fake_set_result("LET V1 = 1", 3);
    type({{KEY_F7}, {'x'}});   // the step, then a key for the error box
    EXPECT_EQ(process_key(), 3);
    EXPECT_TRUE(snapshots().empty());
    EXPECT_EQ(win().exec_line, 1);
    EXPECT_EQ(press(KEY_F7), 0);
}

TEST_F(KeyLoopTest, RunStopsAtABreakpointInAnySlot) {
    for (int slot : {0, 1, 5, 10}) {
        SCOPED_TRACE(slot);
        open(numbered(10));
        set_slot(slot, 4);
        // The log is emptied so that the count below covers this round alone.
        fake.log.clear();
        EXPECT_EQ(press(KEY_F9), 0);
        EXPECT_EQ(run_mode, 0);
        EXPECT_EQ(win().exec_line, 4);
        EXPECT_EQ(executed().size(), 4u);
        EXPECT_EQ(attr_at(1, 6), 0x71);
        // Slot 0 is emptied at every stop; the user's breakpoints stay.
        EXPECT_EQ(BreakpointTable[0].file_name[0], '\0');
        if (slot != 0) {
            EXPECT_EQ(BreakpointTable[slot].line, 4);
        }
        close_window();
        // The table outlives the window. A slot left filled could stop the next round's run in
        // place of the slot being tested.
        for (int s = 0; s < BREAKPOINT_SLOTS; ++s) clear_breakpoint_slot(s);
    }
}

TEST_F(KeyLoopTest, RunFromABreakpointLineExecutesItFirst) {
    open(numbered(10));
    set_slot(1, 0);
    set_slot(2, 2);
    press(KEY_F9);
    EXPECT_EQ(win().exec_line, 2);
    EXPECT_EQ(executed().size(), 2u);
}

TEST_F(KeyLoopTest, InterruptionKeysStopARunBetweenTwoLines) {
    for (KeyCode stop : {KEY_CTRL_Y, KEY_CTRL_C, KEY_CTRL_BREAK}) {
        SCOPED_TRACE(stop);
        open(numbered(10));
        set_slot(1, 5);
        key_after_command("LET V1 = 2", 'x');     // other keys are dropped
        press(KEY_F9);
        EXPECT_EQ(win().exec_line, 5);
        close_window();
        clear_breakpoint_slot(1);

        open(numbered(10));
        key_after_command("LET V1 = 3", stop);
        EXPECT_EQ(press(KEY_F9), 0);
        EXPECT_EQ(run_mode, 0);
        EXPECT_EQ(win().exec_line, 3);
        EXPECT_EQ(executed().size(), 3u);
        EXPECT_EQ(attr_at(1, 5), 0x71);
        close_window();
    }
}

TEST_F(KeyLoopTest, RunOffTheEndOfANestedLevelEndsTheLevelAndKeepsRunning) {
    open(numbered(3));
    EXPECT_EQ(press(KEY_F9), RESULT_LEVEL_DONE);
    EXPECT_EQ(run_mode, 1);            // goes on in the parent window
    EXPECT_EQ(executed().size(), 3u);
    // run_mode is global and is deliberately still 1 here, so it is reset by hand to keep the run
    // from reaching into later tests.
    run_mode = 0;
}

// The third line fails with result 3 and the box's wait is answered with Esc. The message is
// looked for in rows[10], the middle row of the box, and the fourth line must not be executed.
TEST_F(KeyLoopTest, AFailedLineStopsTheRunAfterTheBox) {
    open(numbered(10));
    fake_set_result("LET V1 = 3", 3);
    allow_empty_waits(1);
    press(KEY_F9);
    EXPECT_EQ(run_mode, 0);
    EXPECT_EQ(win().exec_line, 3);      // the line after the failed one
    ASSERT_EQ(snapshots().size(), 1u);
    EXPECT_NE(snapshots()[0].rows[10].find("Timeout"), std::string::npos);
    EXPECT_EQ(executed().size(), 3u);
}

TEST_F(KeyLoopTest, QuietRunDrawsNothingUntilItStops) {
    open(numbered(60));
    set_slot(1, 40);
    press(KEY_CTRL_F9);
    // Taken after Ctrl-F9, because that key changes the marker in the title line; an earlier copy
    // would differ from the recorded screens.
    std::string before = screen_text();
    record_screens_at_execute();
    press(KEY_F9);
    ASSERT_EQ(execute_screens().size(), 40u);
    for (const std::string& s : execute_screens()) EXPECT_EQ(s, before);
    EXPECT_EQ(suppress_redraw, 0);
    EXPECT_EQ(win().page_top, 39);
    EXPECT_EQ(row(3).substr(0, 11), "LET V1 = 41");
    EXPECT_EQ(attr_at(1, 3), 0x71);
    EXPECT_EQ(row(1).substr(1, 9), "Line 0041");
}

TEST_F(KeyLoopTest, RunWithoutQuietRedrawsEveryLine) {
    open(numbered(10));
    set_slot(1, 5);
    record_screens_at_execute();
    press(KEY_F9);
    ASSERT_EQ(execute_screens().size(), 5u);
    // Between the second and the third command the highlight has moved down one row, so the two
    // screens cannot be equal.
    EXPECT_NE(execute_screens()[1], execute_screens()[2]);
}

TEST_F(KeyLoopTest, QuietRunBringsTheWindowUpToDateBeforeABox) {
    open(numbered(60));
    fake_set_result("LET V1 = 30", 3);
    press(KEY_CTRL_F9);
    allow_empty_waits(1);
    press(KEY_F9);
    ASSERT_EQ(snapshots().size(), 1u);
    const Snapshot& s = snapshots()[0];
    // The failing line has index 29 and is on row 3, so the page was redrawn before the box
    // covered it. quiet_mode, the user's choice, stays on, while suppress_redraw is already
    // lifted.
    EXPECT_EQ(s.rows[2].substr(0, 11), "LET V1 = 30");   // the page moved to the failing line
    EXPECT_EQ(quiet_mode, 1);
    EXPECT_EQ(suppress_redraw, 0);
}

TEST_F(KeyLoopTest, ShiftF9RunsToTheCursorLine) {
    open(numbered(10));
    for (int i = 0; i < 6; ++i) press(KEY_DOWN);
    press(KEY_SHIFT_F9);
    EXPECT_EQ(win().exec_line, 6);
    EXPECT_EQ(executed().size(), 6u);
    EXPECT_EQ(BreakpointTable[0].file_name[0], '\0');
}

// The cursor is already on the line that executes next, so there is nothing to run: no command, no
// beep and no box.
TEST_F(KeyLoopTest, ShiftF9OnTheHighlightedLineDoesNothing) {
    open(numbered(10));
    std::string before = screen_text();
    mark_beeps();
    EXPECT_EQ(press(KEY_SHIFT_F9), 0);
    EXPECT_TRUE(executed().empty());
    EXPECT_EQ(beeps_since_mark(), 0);
    EXPECT_TRUE(snapshots().empty());
    EXPECT_EQ(screen_text(), before);
}

// A run to a comment line is refused by a box before it starts, so run_mode stays 0 and even the
// first line is not executed.
TEST_F(KeyLoopTest, ShiftF9OnACommentLineRefuses) {
    open("LET V1 = 1\n; a comment\nLET V1 = 3\n");
    press(KEY_DOWN);
    allow_empty_waits(1);
    press(KEY_SHIFT_F9);
    EXPECT_TRUE(executed().empty());
    ASSERT_EQ(snapshots().size(), 1u);
    EXPECT_NE(snapshots()[0].rows[10].find("That Line Not Executable!"), std::string::npos);
    EXPECT_EQ(run_mode, 0);
}

TEST_F(KeyLoopTest, InterruptedRunToTheCursorKeepsItsTarget) {
    open(numbered(10));
    for (int i = 0; i < 6; ++i) press(KEY_DOWN);
    key_after_command("LET V1 = 2", KEY_CTRL_Y);
    press(KEY_SHIFT_F9);
    EXPECT_EQ(win().exec_line, 2);
    EXPECT_EQ(BreakpointTable[0].line, 6);
    press(KEY_F9);                 // a later run stops at the target too
    EXPECT_EQ(win().exec_line, 6);
    EXPECT_EQ(BreakpointTable[0].file_name[0], '\0');
}

// Pasted text where no field reads it is dropped, never taken for keys: a pasted character
// whose code is F7's (or a pasted Down) does not act, and the key typed after it does.
TEST_F(KeyLoopTest, PastedTextIsNeverAKey) {
    // All three keys arrive at one wait; the last field marks the first two as pasted. Only the
    // typed Down may act, moving the cursor from row 2 to row 3, and the pasted ones are dropped
    // without a beep.
    open(numbered(5));
    type_group({{KEY_F7, 1, 0, true}, {KEY_DOWN, 1, 0, true}, {KEY_DOWN}});
    mark_beeps();
    EXPECT_EQ(process_key(), 0);
    EXPECT_TRUE(executed().empty());
    EXPECT_EQ(win().cursor_y, 3);
    EXPECT_EQ(beeps_since_mark(), 0);
}
