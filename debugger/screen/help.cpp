// F1: the help pages over the whole screen, 21 lines a page, PgDn and PgUp to page, Esc
// to go back to the script window as it was.
#include <cstring>

#include "debugger/screen/screen.h"

constexpr int HELP_FIRST_ROW = 3;
constexpr int HELP_LAST_ROW = 23;
constexpr int HELP_PAGE_LINES = HELP_LAST_ROW - HELP_FIRST_ROW + 1;
constexpr int HELP_WIDTH = 78;

// Shows the page that begins with line `first` (0-based); returns the last line shown.
static int show_help_page(int first) {
    int line = first;
    for (int row = HELP_FIRST_ROW; row <= HELP_LAST_ROW; ++row) {
        con_gotoxy(2, row);
        if (line < help_line_count && HelpText[line][0] != '\0') {
            con_printf("%-78.78s", HelpText[line]);
            ++line;
        } else {
            con_printf("%*s", HELP_WIDTH, "");
        }
    }
    return line - 1;
}

void show_help() {
    Cell* saved = open_full_screen_page("TVLDEBUG Help",
                                        "PgDn = More Help  PgUp = Previous Help  ESC = Return");

    int first = 0;
    int last = show_help_page(first);
    for (;;) {
        discard_before_key_wait();
        KeyCode key = 0;
        read_key(&key);
        if (key == KEY_ESC) {
            restore_whole_screen(saved);
            return;
        }
        if (key == KEY_PGUP && first > 0) {
            first -= HELP_PAGE_LINES;
            last = show_help_page(first);
        } else if (key == KEY_PGDN && last + 1 < help_line_count && HelpText[last + 1][0] != '\0') {
            first = last + 1;
            last = show_help_page(first);
        } else {
            beep();
        }
    }
}
