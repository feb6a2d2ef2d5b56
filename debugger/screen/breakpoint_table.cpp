// Shift-F4: the full-screen table of the ten breakpoints, and the saving and restoring of
// the whole screen that the full-screen pages share.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"

constexpr int WHOLE_SCREEN_CELLS = SCREEN_COLS * SCREEN_ROWS;
constexpr size_t FULL_NAME_MAX = 41;    // longer names show as name and extension
constexpr size_t NAME_COLUMN_ROOM = 46; // columns 18 to 63, a blank before the line column

Cell* save_whole_screen(const char* no_memory_text) {
    Cell* saved = static_cast<Cell*>(malloc(WHOLE_SCREEN_CELLS * sizeof(Cell)));
    if (!saved) exit_debugger(no_memory_text);
    if (!con_gettext(1, 1, SCREEN_COLS, SCREEN_ROWS, saved)) {
        free(saved);
        exit_debugger("Failure In Gettext!");
    }
    return saved;
}

void restore_whole_screen(Cell* saved) {
    const ScriptWindow& w = current_window();
    con_window(w.left, w.top, w.right, w.bottom);
    con_textcolor(w.text_color);
    con_textbackground(w.back_color);
    bool restored = con_puttext(1, 1, SCREEN_COLS, SCREEN_ROWS, saved);
    con_gotoxy(w.cursor_x, w.cursor_y);
    free(saved);
    if (!restored) exit_debugger("Failure In Puttext!");
    con_set_cursor_shape(CURSOR_BLOCK);
}

// The file's name and extension: drive and directories dropped.
static const char* name_and_extension(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    return name;
}

static void show_slot(int n) {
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
    con_printf("%.*s", static_cast<int>(NAME_COLUMN_ROOM), shown);
    con_gotoxy(65, y);
    con_printf("%-d", static_cast<int>(b.line + 1));
}

void show_breakpoint_table() {
    con_set_cursor_shape(CURSOR_HIDDEN);
    Cell* saved = save_whole_screen("Unable to allocate memory to save text under window");
    con_window(1, 1, SCREEN_COLS, SCREEN_ROWS);
    con_textattr(box_attr());
    con_clrscr();
    draw_frame(1, 1, SCREEN_COLS, SCREEN_ROWS);
    con_set_cursor_shape(CURSOR_HIDDEN);
    con_gotoxy(27, 1);
    con_puts("TVLDEBUG Breakpoint Status");
    con_gotoxy(20, 25);
    con_puts("Press Any Key To Return To Debug Session");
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
