#!/usr/bin/env bash
# Builds the programs, starts the bundled emulator on a private socket unless one already
# serves it, and opens the debugger on the demo script.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/install-deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$top/build" talvane tvldebug qsubmit remrun
export TALVANE_SOCKET=${TALVANE_SOCKET:-/tmp/talvane-demo-$(id -u)/api.sock}
# A second start on a served socket is refused; that is the "already running" case. The
# emulator starts in examples/ so that the demo's SEND finds notes.txt there.
(cd "$top/examples" && "$top/build/bin/talvane" /W --socket "$TALVANE_SOCKET" --host builtin 2>/dev/null) || true
cd "$top/examples"
exec "$top/build/bin/tvldebug" demo.tvl USER.DEMO "D@"
