// Script windows: the stack of nesting levels, their titles, opening and closing a window, and
// running a nested level to its end.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/screen/page.h"
#include "debugger/screen/screen.h"
#include "platform/dos.h"

// Script windows: the stack of nesting levels, opening a window over the current one
// (index the script, save the screen under it, draw it, place the execution line) and
// closing it again.

void push_level() {
    ++nesting_level;
    if (nesting_level == 0) con_get_cursor_scanlines(&cursor_shape_start, &cursor_shape_end);
    if (nesting_level >= max_levels) {
        --nesting_level;
        session_end_box(END_NESTING);
        exit_debugger("");
    }
}

static void save_screen(ScriptWindow& w) {
    size_t cells = static_cast<size_t>(w.height) * static_cast<size_t>(w.width);
    w.saved_text = static_cast<Cell*>(malloc(cells * sizeof(Cell)));
    if (!w.saved_text) exit_debugger("Unable to allocate memory to save text under window");
    if (!con_gettext(w.left, w.top, w.right, w.bottom, w.saved_text)) {
        free(w.saved_text);
        w.saved_text = nullptr;
        exit_debugger("Failure In Gettext!");
    }
    con_gettextinfo(&w.saved_text_info);
}

// The execution line starts on the first executable line; a step gets there (and writes
// its trace line) when line 0 executes nothing.
static void place_exec_line(ScriptWindow& w) {
    if (w.line_type_array[0] != CLASS_NONE) {
        w.cursor_x = 1;
        w.cursor_y = PAGE_FIRST_ROW;
        update_status_line();
        return;
    }
    bool quiet_run = lift_quiet_suppression();
    step_line();
    if (quiet_run) resume_quiet_suppression();
}

void open_window(const char* title, const char* file_name, FILE* stream, int left, int top,
                 int right, int bottom, int save, int no_warnings) {
    push_level();
    ScriptWindow& w = current_window();
    memset(&w, 0, sizeof w);
    memset(&message_box, 0, sizeof message_box);
    reset_load_warnings();
    w.last_label = -1;
    snprintf(w.title, sizeof w.title, "%s", title);
    snprintf(w.file_name, sizeof w.file_name, "%s", file_name);
    w.file = stream;
    w.left = static_cast<int16_t>(left);
    w.top = static_cast<int16_t>(top);
    w.right = static_cast<int16_t>(right);
    w.bottom = static_cast<int16_t>(bottom);
    w.height = static_cast<int16_t>(bottom - top + 1);
    w.width = static_cast<int16_t>(right - left + 1);
    w.text_color = opt_monochrome ? 15 : text_color_table[nesting_level];
    w.back_color = opt_monochrome ? 0 : back_color_table[nesting_level];

    open_message_box("Initializing", 0);
    load_script();
    close_message_box();
    front_end->window_opened();
    if (save == 1) save_screen(w);

    con_window(w.left, w.top, w.right, w.bottom);
    con_textcolor(w.text_color);
    con_textbackground(w.back_color);
    con_clrscr();
    for (char* c = w.title; *c; ++c) *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
    draw_border_line(w.title, 1);
    draw_border_line(KEY_LEGEND, 0);
    first_page();
    place_exec_line(w);

    if (no_warnings == 1) return;
    const char* warnings[LOAD_WARNINGS_MAX];
    int count = load_warning_texts(warnings);
    for (int i = 0; i < count; ++i) warning_box_text(warnings[i]);
}

void close_window() {
    if (nesting_level < 0) return;
    ScriptWindow& w = current_window();
    if (w.saved_text) {
        if (console_is_open()) {
            const TextInfo& t = w.saved_text_info;
            con_window(t.left, t.top, t.right, t.bottom);
            con_textattr(t.attr);
            bool restored = con_puttext(w.left, w.top, w.right, w.bottom, w.saved_text);
            con_gotoxy(t.cur_x, t.cur_y);
            if (!restored) exit_debugger("Failure In Puttext!");
        }
        free(w.saved_text);
        w.saved_text = nullptr;
    }
    free(w.label_array);
    free(w.line_ptr_array);
    free(w.line_type_array);
    free(w.line_length_array);
    w.label_array = nullptr;
    w.line_ptr_array = nullptr;
    w.line_type_array = nullptr;
    w.line_length_array = nullptr;
    if (w.file) fclose(w.file);
    w.file = nullptr;
    --nesting_level;
    if (nesting_level == -1) {
        if (console_is_open()) con_set_cursor_scanlines(cursor_shape_start, cursor_shape_end);
    } else {
        follow_exec_line();
    }
}

// Window titles: the prefix and the full path when both fit in 56 characters, else the
// prefix and the file's name alone.
constexpr size_t TITLE_PATH_MAX = 56;

void make_title(const char* prefix, const char* path, char* out, size_t size) {
    if (strlen(prefix) + strlen(path) <= TITLE_PATH_MAX) {
        snprintf(out, size, "%s%s", prefix, path);
        return;
    }
    char dir[4096], name[4096];
    dos_split_path(path, dir, sizeof dir, name, sizeof name);
    snprintf(out, size, "%s%s", prefix, name);
}

// Running a nested level that a command has just opened, until its script has finished;
// a run (F9, Shift-F9) that was under way goes on in it, stopping at breakpoints.
int16_t run_level() {
    ctrl_y_stops_run();
    while (run_mode) {
        if (ctrl_y_stops_run() || front_end_stops_run() || run_stops_at_breakpoint(true)) break;
        int16_t r = step_line();
        if (r == RESULT_LEVEL_DONE) return 0;
        if (r != RESULT_OK) failed_line_stops_run();
    }
    while (process_key() != RESULT_LEVEL_DONE) {
    }
    return 0;
}
