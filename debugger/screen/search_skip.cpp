// F5, skip-to: the cursor line becomes the next line to execute, nothing is executed.
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"

void skip_to_cursor() {
    ScriptWindow& w = current_window();
    if (w.cursor_line < 0 || w.cursor_line > w.last_line ||
        w.line_type_array[w.cursor_line] == CLASS_NONE) {
        error_box_text("That Line Not Executable!");
        return;
    }
    w.exec_line = w.cursor_line;
    draw_page();
}
