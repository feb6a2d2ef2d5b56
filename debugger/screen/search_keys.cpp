// F3 and Shift-F3: ask for the search string (F3 always, Shift-F3 only when there is none)
// and search.
#include "debugger/screen/screen.h"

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
