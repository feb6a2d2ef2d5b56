// Breakpoints: the table of slots, the keys F4, Shift-F9 target and Ctrl-F4, the breakpoints
// a front end sets, and the full-screen table of Shift-F4.
#include <strings.h>

#include <climits>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/engine/operations.h"
#include "debugger/screen/screen.h"

// The breakpoint table: slot 0 is the run-to-cursor target, slots 1 to 10 the user's
// breakpoints. A slot is free when its line is 0 and its file name empty.

void clear_breakpoint_slot(int slot) {
    Breakpoint& b = BreakpointTable[slot];
    b.line = 0;
    b.file_name[0] = '\0';
    b.condition.clear();
    b.hit_condition.clear();
    b.hits = 0;
    b.condition_result = 0;
    b.condition_value[0] = '\0';
}

// Hit conditions: "N" (the Nth hit), ">= N", "> N", "== N", "<= N", "< N", "% N".
struct HitRule {
    const char* op;
    bool (*holds)(int64_t hits, int64_t n);
};
static const HitRule HitRules[] = {
    {">=", [](int64_t h, int64_t n) { return h >= n; }},
    {"<=", [](int64_t h, int64_t n) { return h <= n; }},
    {"==", [](int64_t h, int64_t n) { return h == n; }},
    {">", [](int64_t h, int64_t n) { return h > n; }},
    {"<", [](int64_t h, int64_t n) { return h < n; }},
    {"%", [](int64_t h, int64_t n) { return n > 0 && h % n == 0; }},
    {"", [](int64_t h, int64_t n) { return h == n; }},
};

// The rule and the number of a hit condition; null when it cannot be read.
static const HitRule* read_hit_condition(const char* text, int64_t* n) {
    const char* p = text;
    while (*p == ' ') ++p;
    for (const HitRule& rule : HitRules) {
        size_t len = strlen(rule.op);
        if (strncmp(p, rule.op, len) != 0) continue;
        const char* q = p + len;
        while (*q == ' ') ++q;
        if (*q < '0' || *q > '9') return nullptr;
        int64_t value = 0;
        for (; *q >= '0' && *q <= '9'; ++q)
            if (value < INT_MAX) value = value * 10 + (*q - '0');
        while (*q == ' ') ++q;
        if (*q) return nullptr;
        *n = value;
        return &rule;
    }
    return nullptr;
}

bool hit_condition_valid(const char* text) {
    int64_t n = 0;
    return read_hit_condition(text, &n) != nullptr;
}

bool hit_condition_holds(const char* text, int64_t hits) {
    int64_t n = 0;
    const HitRule* rule = text && *text ? read_hit_condition(text, &n) : nullptr;
    return !rule || rule->holds(hits, n);
}

// A hit of the breakpoint in `slot`: counted, then its hit condition and its condition
// decide whether the run stops (a condition that fails stops it, to show why).
static bool breakpoint_holds(int slot) {
    Breakpoint& b = BreakpointTable[slot];
    ++b.hits;
    if (!hit_condition_holds(b.hit_condition.c_str(), b.hits)) return false;
    if (b.condition.empty()) return true;
    b.condition_result = evaluate(b.condition.c_str(), b.condition_value, sizeof b.condition_value);
    return !(b.condition_result == 0 && strcmp(b.condition_value, "0") == 0);
}

int64_t breakpoint_hits(int slot) { return BreakpointTable[slot].hits; }

const char* breakpoint_condition_value(int slot, int16_t* result) {
    const Breakpoint& b = BreakpointTable[slot];
    if (b.condition.empty()) return nullptr;
    *result = b.condition_result;
    return b.condition_value;
}

bool breakpoint_matches(int slot, int32_t line) {
    const Breakpoint& b = BreakpointTable[slot];
    return b.line == line && strcasecmp(b.file_name, current_window().file_name) == 0;
}

int breakpoint_hit(int first, int last) {
    for (int s = first; s <= last; ++s)
        if (breakpoint_matches(s, current_window().exec_line) && breakpoint_holds(s) &&
            front_end->breakpoint_reached(s))
            return s;
    return -1;
}

bool run_stops_at_breakpoint(bool stay_quiet) {
    if (breakpoint_hit(0, BREAKPOINT_SLOTS - 1) < 0) return false;
    stop_run();
    clear_breakpoint_slot(0);
    if (lift_quiet_suppression()) {
        follow_exec_line();
        if (stay_quiet) resume_quiet_suppression();
    }
    return true;
}

// The breakpoint keys: F4 toggles a breakpoint on the cursor line, Shift-F9 sets the
// run-to-cursor target, Ctrl-F4 clears the table after asking.

// Can a breakpoint or a run target stand on the cursor line? Reports when it cannot.
static bool cursor_line_breakable() {
    const ScriptWindow& w = current_window();
    if (w.cursor_line >= 0 && w.cursor_line <= w.last_line) {
        int16_t c = w.line_type_array[w.cursor_line];
        if (c != CLASS_NONE && c != CLASS_ELSE && c != CLASS_ENDIF) return true;
    }
    error_box_text("That Line Not Executable!");
    return false;
}

static void set_slot(int slot) {
    const ScriptWindow& w = current_window();
    BreakpointTable[slot].line = w.cursor_line;
    snprintf(BreakpointTable[slot].file_name, sizeof BreakpointTable[slot].file_name, "%s",
             w.file_name);
}

static bool slot_free(int slot) {
    return BreakpointTable[slot].line == 0 && BreakpointTable[slot].file_name[0] == '\0';
}

void toggle_breakpoint() {
    if (!cursor_line_breakable()) return;
    int32_t line = current_window().cursor_line;
    for (int s = FIRST_USER_SLOT; s <= LAST_USER_SLOT; ++s)
        if (breakpoint_matches(s, line)) {
            clear_breakpoint_slot(s);
            draw_page();
            return;
        }
    for (int s = FIRST_USER_SLOT; s <= LAST_USER_SLOT; ++s)
        if (slot_free(s)) {
            set_slot(s);
            draw_page();
            return;
        }
    error_box_text("Sorry No Breakpoints Left. Toggle One Off & Try Again!");
}

int16_t set_cursor_target() {
    if (!cursor_line_breakable()) return 1;
    set_slot(0);
    return 0;
}

void set_breakpoints(const ScriptBreakpoint* list, int count) {
    for (int s = FIRST_USER_SLOT; s <= LAST_USER_SLOT; ++s) {
        clear_breakpoint_slot(s);
        if (s > count) continue;
        Breakpoint& b = BreakpointTable[s];
        const ScriptBreakpoint& from = list[s - 1];
        b.line = from.line;
        snprintf(b.file_name, sizeof b.file_name, "%s", from.file_name);
        b.condition = from.condition ? from.condition : "";
        b.hit_condition = from.hit_condition ? from.hit_condition : "";
        b.hits = from.hits;
    }
}

void clear_breakpoints() {
    if (front_end->ask("Will Clear All Breakpoints! Press ESC To Cancel, Anything Else To Proceed",
                       0) == KEY_ESC)
        return;
    for (int s = 0; s < BREAKPOINT_SLOTS; ++s) clear_breakpoint_slot(s);
    draw_page();
}

// Shift-F4: the full-screen table of the ten breakpoints.
constexpr size_t FULL_NAME_MAX = 41;    // longer names show as name and extension
constexpr size_t NAME_COLUMN_ROOM = 46; // columns 18 to 63, a blank before the line column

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
