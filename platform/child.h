// child: what a child process gets between fork and exec. A program that blocks or ignores
// signals for itself (the emulator waits for SIGTERM, SIGINT and SIGHUP on a thread of its
// own and ignores SIGPIPE; the debugger ignores SIGINT around a shell) must not hand that on:
// a blocked or ignored signal stays so across exec, and the child could not be ended.
#pragma once

#include <signal.h>

// Every signal with its default action and none blocked. Async-signal-safe: call it in the
// child after fork.
void child_signal_defaults();
// The signals child_signal_defaults() sets back to their default actions, as a set (for
// posix_spawnattr_setsigdefault, where no code runs in the child).
void child_default_signals(sigset_t* set);

// The environment variable by which a parent that starts its children with posix_spawn (and
// so can run no code in them) asks a child to end with it: NAME=the parent's process id.
inline constexpr char CHILD_END_WITH_PARENT[] = "TALVANE_END_WITH_PARENT";
// At a program's start: when CHILD_END_WITH_PARENT names this process's parent, SIGTERM is
// asked for when the parent ends; when the parent named has already ended, the program ends
// at once (status 125). The variable is removed, so that the program's own children do not
// take it for theirs.
void child_end_with_parent();
