// child: what a child process gets between fork and exec. A program that blocks or ignores
// signals for itself (the emulator waits for SIGTERM, SIGINT and SIGHUP on a thread of its
// own and ignores SIGPIPE; the debugger ignores SIGINT around a shell) must not hand that on:
// a blocked or ignored signal stays so across exec, and the child could not be ended.
#pragma once

// Every signal with its default action and none blocked. Async-signal-safe: call it in the
// child after fork.
void child_signal_defaults();
