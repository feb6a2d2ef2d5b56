// Shift-F4: the full-screen table of the ten breakpoints.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"

// Shows the breakpoint slots from 1 up on a full-screen page, waits for a key and puts the saved
// screen back; the table itself is only read.
constexpr size_t FULL_NAME_MAX = 41;    // longer names show as name and extension
constexpr size_t NAME_COLUMN_ROOM = 46; // columns 18 to 63, a blank before the line column

// The file's name and extension: drive and directories dropped.
static const char* name_and_extension(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    // Points into `path`: the whole of it without a separator, empty when it ends in one.
    return name;
}

static void show_slot(int n) {
    // Slot 1 lands on row 7, just below the two heading rows.
    int y = n + 6;
    con_gotoxy(6, y);
    con_printf("%-d", n);
    const Breakpoint& b = BreakpointTable[n];
    if (b.line == 0 && b.file_name[0] == '\0') {
        con_gotoxy(18, y);
        con_puts("Not In Use");
        con_gotoxy(65, y);
        con_puts("Not In Use");
        return;
    }
    const char* shown =
        strlen(b.file_name) <= FULL_NAME_MAX ? b.file_name : name_and_extension(b.file_name);
    con_gotoxy(18, y);
    // The precision cuts a bare name that is still too long, keeping it out of the line column.
    con_printf("%.*s", static_cast<int>(NAME_COLUMN_ROOM), shown);
    con_gotoxy(65, y);
    con_printf("%-d", static_cast<int>(b.line + 1));
}

void show_breakpoint_table() {
    Cell* saved = open_full_screen_page("TVLDEBUG Breakpoint Status",
                                        "Press Any Key To Return To Debug Session");
    con_gotoxy(3, 4);
    con_puts("Breakpoint  #  Breakpoint File Name                       Breakpoint Line  #");
    con_gotoxy(3, 5);
    con_puts(".............  .........................................  ..................");
    for (int n = 1; n < BREAKPOINT_SLOTS; ++n) show_slot(n);
    con_set_cursor_shape(CURSOR_HIDDEN);
    KeyCode key = 0;
    read_key(&key);
    restore_whole_screen(saved);
}
