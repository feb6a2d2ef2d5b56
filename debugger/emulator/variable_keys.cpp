// The variable keys: F2 gets and sets one variable, Shift-F2 lists them all, Ctrl-F2 (and
// option i) empties them.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"

// F2: ask for a variable name, show its value and let the user change it.
static const char* const VALUE_HINT = "Press ENTER To Complete Or ESCAPE To Cancel Get/Set";

// Asks for the name into variable_name; false when the user gave none.
static bool ask_variable_name() {
    int16_t r;
    if (variable_name[0] != '\0')
        r = prompt_box(variable_name, variable_name, 2, "Enter/Change A Talvane Variable Name",
                       "Press ENTER To Retrieve Variable's Value or ESCAPE To Cancel Get/Set");
    else
        r = prompt_box(variable_name, variable_name, 1, "Enter A Talvane Variable Name",
                       "Press ENTER To Retrieve Variable's Value or ESCAPE To CancelGet/Set");
    return r == 0 && variable_name[0] != '\0';
}

void get_set_variable() {
    if (!ask_variable_name()) return;
    char first = variable_name[0];
    if (first != 'v' && first != 'V' && first != '$') {
        // 3 means V3.
        size_t len = strnlen(variable_name, sizeof variable_name - 2);
        memmove(variable_name + 1, variable_name, len);
        variable_name[0] = 'V';
        variable_name[len + 1] = '\0';
    }
    char value[PATH_MAX_DOS];
    int16_t full_length = 0;
    if (resolve_variable_length(variable_name, value, &full_length) != 0) {
        variable_name[0] = '\0';
        error_box_text("Not A Valid Talvane Variable Or Variable May Not Be Defined!");
        return;
    }
    bool indirect = (variable_name[0] == 'V' || variable_name[0] == 'v') && variable_name[1] == '$';
    int number = indirect ? 0 : atoi(variable_name + 1);
    for (char* p = variable_name; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');

    char title[sizeof variable_name + 48];
    char edited[PATH_MAX_DOS];
    if (indirect) {
        // An indirect reference is shown, never changed.
        snprintf(title, sizeof title, "Value Of Talvane Variable %s", variable_name);
        prompt_box(value, edited, 0, title, "Press Any Key To Continue");
        return;
    }
    snprintf(title, sizeof title, "Enter/Change Value Of Talvane Variable %s", variable_name);
    snprintf(edited, sizeof edited, "%s", value);
    if (prompt_box(value, edited, 2, title, VALUE_HINT) != 0) return;
    // Only the first 80 characters are edited: an unchanged longer value is left whole.
    if (full_length > static_cast<int16_t>(strlen(value)) && strcmp(edited, value) == 0) return;
    if (set_variable_literal(static_cast<int16_t>(number), edited) != 0)
        error_box_text("Problem Setting Variable, May Not Be Defined!");
}

// Shift-F2: the full-screen list of every emulator variable, ten to a page.
constexpr int GROUP_SIZE = 10;
constexpr uint8_t DOUBLE_LINE = 0xCD;
constexpr uint8_t SHADE = 0xB0;

int32_t variable_count() {
    int32_t count = 0;
    char value[201];
    if (read_setting("VARIABLES", value, sizeof value, nullptr)) {
        const char* p = value;
        while (*p == ' ') ++p;
        for (; *p >= '0' && *p <= '9' && count <= INT16_MAX; ++p) count = count * 10 + (*p - '0');
        if (count > INT16_MAX + 1) count = INT16_MAX + 1;
    }
    return count;
}

// Row `y` of the whole screen: a double line with `text` centred over it.
static void draw_banner(int y, const char* text) {
    Cell row[SCREEN_COLS];
    uint8_t attr = con_get_attr();
    for (Cell& c : row) c = {DOUBLE_LINE, attr};
    size_t len = strlen(text);
    size_t at = (79 - len) / 2;
    for (size_t i = 0; i < len && at + i < SCREEN_COLS; ++i)
        row[at + i].ch = static_cast<uint8_t>(text[i]);
    con_puttext(1, y, SCREEN_COLS, y, row);
}

static void show_group(int32_t first, int32_t last, int32_t count) {
    int y = 3;
    uint8_t attr = con_get_attr();
    for (int32_t n = first; n < count && n <= last; ++n) {
        con_gotoxy(1, y);
        con_clreol();
        con_printf("%-20.20sV%d%-37.37sV%d", " ", static_cast<int>(n), " ", static_cast<int>(n));
        char value[201];
        int16_t length = 0;
        if (read_variable_text(static_cast<int16_t>(n), value, sizeof value, &length) != 0)
            length = 0;
        if (length > 200) length = 200;
        Cell row[SCREEN_COLS];
        for (int i = 0; i < SCREEN_COLS; ++i)
            row[i] = {i < length ? static_cast<uint8_t>(value[i]) : SHADE, attr};
        con_puttext(1, y + 1, SCREEN_COLS, y + 1, row);
        y += 2;
    }
    for (; y <= 24; ++y) {
        con_gotoxy(1, y);
        con_clreol();
    }
}

void show_all_variables() {
    ensure_command_mode();
    int32_t count = variable_count();

    con_set_cursor_shape(CURSOR_HIDDEN);
    Cell* saved = save_whole_screen("Unable to allocate memory to save text under window!");
    con_window(1, 1, SCREEN_COLS, SCREEN_ROWS);
    con_textattr(opt_monochrome ? 0x0F : 0x30);
    con_clrscr();
    draw_banner(1, "Display Talvane Variables");
    draw_banner(25, "PgDn = Next Group  PgUp = Previous Group  ESC = Return");

    int32_t first = 0, last = GROUP_SIZE - 1;
    show_group(first, last, count);
    discard_pending_keys();
    for (;;) {
        KeyCode key = 0;
        read_key(&key);
        if (key == KEY_ESC) break;
        if (key == KEY_PGUP && first > 0) {
            last = first - 1;
            first = last - (GROUP_SIZE - 1);
        } else if (key == KEY_PGDN && last < count - 1) {
            first = last + 1;
            last = first + (GROUP_SIZE - 1);
        } else {
            beep();
            continue;
        }
        show_group(first, last, count);
        discard_pending_keys();
    }
    restore_whole_screen(saved);
}

// Ctrl-F2 and option i: empty every emulator variable after asking the user.
void clear_all_variables() {
    if (front_end->ask("Clear All TVL Variables! ESC To Cancel, RET To Proceed", 1) == KEY_ESC) return;
    ensure_command_mode();
    // The first number the emulator refuses is the first beyond its variables.
    for (int32_t n = 0; n <= INT16_MAX; ++n)
        if (api_set_variable("", static_cast<int16_t>(n), 0) != 0) break;
}
