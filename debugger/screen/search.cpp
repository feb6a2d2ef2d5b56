// Search: finds the search string in the current script from the cursor onwards, without
// regard to the case of the letters a to z, and moves the cursor (and the page) to it.
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"

char search_string[81];
int16_t last_match = -1;

static void fold_case(char* s) {
    for (; *s; ++s)
        if (*s >= 'a' && *s <= 'z') *s = static_cast<char>(*s - 'a' + 'A');
}

// Position of the first occurrence of `needle` in `line` that begins at or after `from`,
// or -1.
static int32_t find_from(const char* line, const char* needle, int32_t from) {
    if (from < 0 || static_cast<size_t>(from) > strlen(line)) return -1;
    const char* hit = strstr(line + from, needle);
    return hit ? static_cast<int32_t>(hit - line) : -1;
}

// Looks for the search string from the cursor to the end of the script; on success the
// line and the position of the match.
static bool find_match(int32_t* found_line, int32_t* found_pos) {
    ScriptWindow& w = current_window();
    int32_t start_line = w.cursor_line;
    for (int32_t line = start_line; line <= w.last_line; ++line) {
        memset(line_buffer, 0, sizeof line_buffer);
        read_script_line(w, line, LINE_READ_MAX);
        fold_case(line_buffer);
        int32_t from = line == start_line ? w.cursor_x - 1 : 0;
        int32_t k = find_from(line_buffer, search_string, from);
        // Pass over the match that the previous search left the cursor on.
        while (k >= 0 && line == start_line && k == last_match)
            k = find_from(line_buffer, search_string, ++from);
        if (k >= 0) {
            *found_line = line;
            *found_pos = k;
            return true;
        }
    }
    return false;
}

void search_text() {
    if (search_string[0] == '\0') return;
    open_message_box("Searching", 0);
    fold_case(search_string);
    int32_t line = 0, pos = 0;
    bool found = find_match(&line, &pos);
    close_message_box();
    if (!found) {
        error_box_text("String Not Found!");
        return;
    }
    last_match = static_cast<int16_t>(pos);

    ScriptWindow& w = current_window();
    char notice[] = "String Found Beyond Screen Boundary \x10\x10";
    bool beyond = pos > w.width - 1;
    int16_t x = beyond ? w.width : static_cast<int16_t>(pos + 1);
    int16_t y;
    if (line < w.page_bottom) {
        y = static_cast<int16_t>(line - w.page_top + 2);
        if (beyond) notice_box(notice);
    } else {
        w.page_top = line;
        w.page_bottom = line + w.height - 3;
        draw_page();
        y = 2;
        if (beyond) notice_box(notice);
    }
    ScriptWindow& cw = current_window();
    cw.cursor_x = x;
    cw.cursor_y = y;
    con_gotoxy(x, y);
    update_status_line();
}
