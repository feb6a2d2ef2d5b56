// The full-screen pages and F1's help: the whole screen saved and given back, the framed page,
// and the help text paged over it.
#include <cstdlib>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"

// The full-screen pages (help, breakpoint table, variable list): the whole screen saved
// and given back cell for cell, and the framed page with a title and a footer.
constexpr int WHOLE_SCREEN_CELLS = SCREEN_COLS * SCREEN_ROWS;

// Copies the cells into an allocated block that the caller owns and later gives to
// restore_whole_screen. The caller also supplies the text with which the debugger ends when memory
// runs out, so it need not test for null.
Cell* save_whole_screen(const char* no_memory_text) {
    Cell* saved = static_cast<Cell*>(malloc(WHOLE_SCREEN_CELLS * sizeof(Cell)));
    if (!saved) exit_debugger(no_memory_text);
    if (!con_gettext(1, 1, SCREEN_COLS, SCREEN_ROWS, saved)) {
        // The block has not reached the caller yet, so it is released here.
        free(saved);
        exit_debugger("Failure In Gettext!");
    }
    return saved;
}

// Takes over the block from save_whole_screen and frees it, so the caller must not use it
// afterwards. Window, colours and cursor come from the current script window, not from the state
// at the time of the save.
void restore_whole_screen(Cell* saved) {
    const ScriptWindow& w = current_window();
    con_window(w.left, w.top, w.right, w.bottom);
    con_textcolor(w.text_color);
    con_textbackground(w.back_color);
    // These are screen coordinates, not window ones, so the full block fits although the console
    // window was just set to the script window.
    bool restored = con_puttext(1, 1, SCREEN_COLS, SCREEN_ROWS, saved);
    con_gotoxy(w.cursor_x, w.cursor_y);
    free(saved);
    if (!restored) exit_debugger("Failure In Puttext!");
    con_set_cursor_shape(CURSOR_BLOCK);
}

// The returned block is the only copy of the old screen, so the caller must keep it until the page
// closes and then pass it to restore_whole_screen.
Cell* open_full_screen_page(const char* title, const char* footer) {
    con_set_cursor_shape(CURSOR_HIDDEN);
    // Must come before con_clrscr, or the block would hold the empty page.
    Cell* saved = save_whole_screen("Unable to allocate memory to save text under window");
    con_window(1, 1, SCREEN_COLS, SCREEN_ROWS);
    // Set before clearing, because con_clrscr fills the window with the current attribute.
    con_textattr(box_attr());
    con_clrscr();
    draw_frame(1, 1, SCREEN_COLS, SCREEN_ROWS);
    con_set_cursor_shape(CURSOR_HIDDEN);
    // Written after draw_frame, as the title replaces part of the top border. Centring is over 79
    // columns and rounds down.
    con_gotoxy((79 - static_cast<int>(strlen(title))) / 2 + 1, 1);
    con_puts(title);
    // The same centring on the bottom border: the help footer has 52 characters, so it starts at
    // 27 / 2 + 1 = 14.
    con_gotoxy((79 - static_cast<int>(strlen(footer))) / 2 + 1, SCREEN_ROWS);
    con_puts(footer);
    return saved;
}

// F1: the help pages over the whole screen, 21 lines a page, PgDn and PgUp to page, Esc
// to go back to the script window as it was.
constexpr int HELP_FIRST_ROW = 3;
constexpr int HELP_LAST_ROW = 23;
// Both end rows count: 23 - 3 + 1 = 21. PgUp goes back by this number.
constexpr int HELP_PAGE_LINES = HELP_LAST_ROW - HELP_FIRST_ROW + 1;
// Text starts in column 2, so a full row ends in column 79 and the left border stays intact.
constexpr int HELP_WIDTH = 78;

// Shows the page that begins with line `first` (0-based); returns the last line shown.
static int show_help_page(int first) {
    int line = first;
    for (int row = HELP_FIRST_ROW; row <= HELP_LAST_ROW; ++row) {
        con_gotoxy(2, row);
        // An empty string ends the text, which is why blank lines inside it are a single space.
        // Once the end is met, line stops advancing and the remaining rows come out blank.
        if (line < help_line_count && HelpText[line][0] != '\0') {
            // Cut and padded to exactly 78 characters, so a short line wipes out what the previous
            // page left on the row.
            con_printf("%-78.78s", HelpText[line]);
            ++line;
        } else {
            con_printf("%*s", HELP_WIDTH, "");
        }
    }
    return line - 1;
}

// Keeps the first and last line shown and pages from these until Esc. With 62 lines the pages
// begin at 0, 21 and 42.
void show_help() {
    Cell* saved = open_full_screen_page("TVLDEBUG Help",
                                        "PgDn = More Help  PgUp = Previous Help  ESC = Return");

    int first = 0;
    int last = show_help_page(first);
    for (;;) {
        // Keys typed while a page was being drawn are dropped, so each turn of the loop answers a
        // key pressed after it.
        discard_before_key_wait();
        KeyCode key = 0;
        read_key(&key);
        if (key == KEY_ESC) {
            // This also frees saved, so the return must follow at once.
            restore_whole_screen(saved);
            return;
        }
        if (key == KEY_PGUP && first > 0) {
            // Cannot fall below 0: PgDn only leaves full pages, so first is a multiple of 21.
            first -= HELP_PAGE_LINES;
            last = show_help_page(first);
        } else if (key == KEY_PGDN && last + 1 < help_line_count && HelpText[last + 1][0] != '\0') {
            // Goes on from the last line shown. On the final page last is 61, so last + 1 is 62,
            // the test above fails and the key beeps.
            first = last + 1;
            last = show_help_page(first);
        } else {
            // Reached by PgUp on the first page, PgDn on the final one and keys with no meaning
            // here; the page stays as it is.
            beep();
        }
    }
}

// The help text of F1: 62 lines, then an empty line that ends it.
const char* const HelpText[] = {
    "          Help On Keystrokes",
    "          ------------------",
    "F1        Displays help (this screen)",
    "F2        Gets and/or Sets the value of a Talvane variable",
    "SHFT F2   Displays the current value of all defined Talvane variables",
    "CTRL F2   Initializes all defined Talvane variables to empty strings",
    "F3        Performs a case insensitive search of the current file for a string",
    "SHFT F3   Repeats the previous search. Prompts for a string if none has been",
    "          entered",
    "F4        Toggles a breakpoint on the current cursor line ON and OFF. Lines",
    "          set as breakpoints are displayed in blinking video",
    "SHFT F4   Displays a table of all breakpoint locations",
    "CTRL F4   Clears the table of all previously set breakpoints",
    "F5        Performs `GOTO'-like branch to the line on which the cursor resides",
    "          (use with care)",
    "F6        Toggles to Talvane. Return using your normal Talvane Hot-Key",
    "SHFT F6   Prompts for and executes a single Talvane command",
    "F7        Executes the currently highlighted line",
    "F8        Exits TVLDEBUG and return to DOS",
    "F9        Runs current script to the next breakpoint or to completion",
    "SHFT F9   Runs current script to the line on which the cursor resides, to",
    "          the next breakpoint, or to completion",
    "F10       `Shells Out' to DOS -- Type EXIT to return to TVLDEBUG",
    "UP        Advances the cursor one line up the screen. Does PGUP if needed",
    "DOWN      Advances the cursor one line down the screen. Does PGDN if needed",
    "RIGHT     Advances the cursor 1 column right. Wraps down one line if needed",
    "LEFT      Advances the cursor 1 column left. Wraps up one line if needed",
    "HOME      Moves the cursor to column 1 of the current line",
    "END       Moves the cursor to the last character in the current line",
    "PGUP      Displays the previous page of text in the current file",
    "PGDN      Displays the next page of text in the current file",
    "CTRL PGUP Displays the first page of text in the current file",
    "CTRL PGDN Displays the last page of text in the current file",
    "CTRL HOME Moves the cursor to column 1, line 1 of the current page",
    "CTRL END  Moves the cursor to the last character on the last line of the",
    "          current page",
    "CTRL Y    Interrupts run-to-finish/breakpoint functions (F9)",
    "ALT R     Tells Talvane to perform a HARD RESET",
    "CTRL BRK  Break out of the command in process",
    " ",
    "          Help On Command Line Options",
    "          ----------------------------",
    "  -m      Display all text in monochrome not in color. The -m switch is",
    "          required for use with monochrome display monitors.",
    " ",
    "  -f      Copy the contents of original TVL source files into temporary or",
    "          `scratch' files during debugging. This is a little slower but",
    "          permits simultaneous debugging and editing of an TVL file when",
    "          TVLDEBUG is used with multitasking systems such as Desqview.",
    " ",
    "  -b      Forces screen updates to be compatible with standard IBM PC ROM",
    "          bios. This is slower but may be necessary for some video setups.",
    " ",
    "  -i      Has TVLDEBUG set the values of all Talvane variables to an",
    "          initial, empty state before debugging begins.",
    " ",
    "  -q      Turns the use of the speaker OFF during debugging. The speaker is",
    "          used to attract attention to errors, etc but can be annoying.",
    " ",
    "  -s#     The value # specifies how much DOS memory is to be reserved for",
    "          TVLDEBUG's internal stack. The default stack is 20000. Increase to",
    "          a limit of 64000 if you encounter `Out of Stack' errors.",
    "",
};

// Must equal the number of entries before the closing empty string. If it is too small, the last
// lines are never shown; if too large, the empty string still stops the paging.
const int help_line_count = 62;
