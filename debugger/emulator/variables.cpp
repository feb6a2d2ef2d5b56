// Placeholder until this part is built: each operation reports that it is missing.
#include "debugger/emulator/emulator.h"
#include "debugger/screen/screen.h"

#include <cstdio>

char variable_name[200];

static void not_built(const char* what) {
    char text[80];
    snprintf(text, sizeof text, "%s Is Not Available In This Build!", what);
    error_box(text);
}

int16_t set_variable_literal(int16_t number, const char* text) {
    (void)number;
    (void)text;
    not_built("set_variable_literal");
    return -1;
}
uint8_t control_char_of(char c) {
    (void)c;
    return 127;
}
int16_t resolve_variable(const char* reference, char* out) {
    (void)reference;
    out[0] = '\0';
    return 1;
}
void clear_all_variables() { not_built("clear_all_variables"); }
void show_all_variables() { not_built("show_all_variables"); }
void get_set_variable() { not_built("get_set_variable"); }
