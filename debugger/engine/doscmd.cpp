// Placeholder until this part is built: each handler reports that it is missing.
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"

#include <cstdio>

static int16_t not_built(const char* what) {
    char text[80];
    snprintf(text, sizeof text, "%s Is Not Available In This Build!", what);
    error_box(text);
    return -1;
}

int16_t run_drive() { return not_built("run_drive"); }
int16_t run_chdir() { return not_built("run_chdir"); }
int16_t run_shell() { return not_built("run_shell"); }
void shell_out() { not_built("shell_out"); }
