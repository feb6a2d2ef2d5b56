// Placeholder until this part is built: each handler reports that it is missing.
#include "debugger/emulator/emulator.h"
#include "debugger/screen/screen.h"

#include <cstdio>

static int16_t not_built(const char* what) {
    char text[80];
    snprintf(text, sizeof text, "%s Is Not Available In This Build!", what);
    error_box(text);
    return -1;
}

int16_t run_if() { return not_built("run_if"); }
int16_t run_else() { return not_built("run_else"); }
int16_t run_endif() { return not_built("run_endif"); }
