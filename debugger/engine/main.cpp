// TVLDEBUG: full-screen source-level debugger for TVL scripts.
#include "debugger/engine/engine.h"

int main(int argc, char** argv) { tvldebug_main(argc, argv); }
