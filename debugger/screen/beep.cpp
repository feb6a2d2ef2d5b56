// The speaker: one short tone for errors and refused keys, silent with option q.
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"
#include "platform/speaker.h"

void beep() {
    if (!opt_quiet) speaker_beep();
}
