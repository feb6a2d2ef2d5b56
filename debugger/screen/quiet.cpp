// Ctrl-F9: quiet mode on and off. In quiet mode a run does not redraw the window after
// every line; the title line shows "Quiet" while it is on.
#include "debugger/screen/boxes.h"
#include "debugger/screen/run.h"

void toggle_quiet_mode() {
    int x = con_wherex();
    int y = con_wherey();
    set_window_colors();
    con_gotoxy(74, 1);
    if (quiet_mode == 0) {
        quiet_mode = 1;
        con_puts("Quiet");
    } else {
        suppress_redraw = 0;
        quiet_mode = 0;
        con_puts(".....");
    }
    con_gotoxy(x, y);
}
