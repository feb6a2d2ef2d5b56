// F2: ask for a variable name, show its value and let the user change it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"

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
