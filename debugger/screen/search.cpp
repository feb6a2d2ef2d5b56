// Placeholder until search and skip-to are built.
#include <cstdio>

#include "debugger/screen/screen.h"

char search_string[81];
int16_t last_match = -1;

static void not_built(const char* what) {
    char text[80];
    snprintf(text, sizeof text, "%s Is Not Available In This Build!", what);
    error_box(text);
}
void search_text() { not_built("search_text"); }
void search_keys(KeyCode key) {
    (void)key;
    not_built("search");
}
void skip_to_cursor() { not_built("skip_to_cursor"); }
