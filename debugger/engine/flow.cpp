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

int16_t run_goto() { return not_built("run_goto"); }
int16_t run_gosub() { return not_built("run_gosub"); }
int16_t run_return() { return not_built("run_return"); }
int16_t run_call() { return not_built("run_call"); }
int16_t run_implicit_invoke() { return not_built("run_implicit_invoke"); }
int16_t run_invoke() { return not_built("run_invoke"); }
int16_t run_chain() { return not_built("run_chain"); }
int16_t run_for() { return not_built("run_for"); }
int16_t run_on() { return not_built("run_on"); }
int16_t run_continue() { return not_built("run_continue"); }
int16_t run_stop() { return not_built("run_stop"); }
int16_t run_exit() { return not_built("run_exit"); }
