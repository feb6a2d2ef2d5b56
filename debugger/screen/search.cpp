// Search: F3 and Shift-F3 ask for the string and find it in the current script, and F5 skips
// the execution line to the cursor.
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/screen/page.h"
#include "debugger/screen/screen.h"

// Search: finds the search string in the current script from the cursor onwards, without
// regard to the case of the letters a to z, and moves the cursor (and the page) to it.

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
    // The lines are read again from the script, a run of them at a time (6 KB of stack).
    char texts[LINE_SPAN_MAX][LINE_BUFFER_SIZE];
    for (int32_t line = start_line; line <= w.last_line; ++line) {
        int32_t k = (line - start_line) % LINE_SPAN_MAX;
        if (k == 0) read_line_texts(w, line, LINE_SPAN_MAX, texts[0], sizeof texts[0], LINE_READ_MAX);
        memcpy(line_buffer, texts[k], sizeof line_buffer);
        fold_case(line_buffer);
        int32_t from = line == start_line ? w.cursor_x - 1 : 0;
        int32_t at = find_from(line_buffer, search_string, from);
        // Pass over the match that the previous search left the cursor on.
        while (at >= 0 && line == start_line && at == last_match)
            at = find_from(line_buffer, search_string, ++from);
        if (at >= 0) {
            *found_line = line;
            *found_pos = at;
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
        y = static_cast<int16_t>(page_row_of(w, line));
        if (beyond) notice_box(notice);
    } else {
        w.page_top = line;
        w.page_bottom = line + page_step(w);
        draw_page();
        y = PAGE_FIRST_ROW;
        if (beyond) notice_box(notice);
    }
    ScriptWindow& cw = current_window();
    cw.cursor_x = x;
    cw.cursor_y = y;
    con_gotoxy(x, y);
    update_status_line();
}

// F3 and Shift-F3: ask for the search string (F3 always, Shift-F3 only when there is none)
// and search.
static const char* const SEARCH_HINT = "Press ENTER To Complete Or ESCAPE To Cancel Search";

// The prompt for the search string; 0 when the user ended it with Enter.
static int16_t ask_search_string() {
    if (search_string[0] != '\0')
        return prompt_box(search_string, search_string, 2, "Enter/Change A String To Be Sought",
                          SEARCH_HINT);
    return prompt_box(search_string, search_string, 1, "Supply A String To Be Sought",
                      SEARCH_HINT);
}

void search_keys(KeyCode key) {
    if (key == KEY_SHIFT_F3 && search_string[0] != '\0') {
        search_text();
        return;
    }
    if (ask_search_string() == 0 && search_string[0] != '\0') search_text();
}

// F5, skip-to: the cursor line becomes the next line to execute, nothing is executed.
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
