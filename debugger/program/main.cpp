// TVLDEBUG: full-screen source-level debugger for TVL scripts.
#include "debugger/engine/engine.h"
#include "debugger/program/program.h"
#include "platform/child.h"

// Every end of the program unwinds to here (end_program) and returns its status.
int main(int argc, char** argv) {
    child_end_with_parent();   // a test runner's child ends with the runner
    try {
        tvldebug_main(argc, argv);
    } catch (const ProgramEnd& end) {
        return end.status;
    }
}
