#!/usr/bin/env bash
# Starts an emulator on a private socket unless one already serves it, opens the debugger
# on the demo script, and at the end stops the emulator it started (--keep leaves it
# running) or says how to stop the one it found. In a source tree it first builds the
# programs; an installed copy of this folder uses the installed programs.
set -euo pipefail
keep=0
for arg in "$@"; do
  case $arg in
    --keep) keep=1 ;;
    -h | --help) echo "usage: bash run-demo.sh [--keep]   (--keep: leave the emulator running)"; exit 0 ;;
    *) echo "run-demo.sh: unknown argument '$arg' (try --help)" >&2; exit 2 ;;
  esac
done
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
if [ -f "$top/CMakeLists.txt" ]; then
  bash "$top/tools/install-deps.sh"
  cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  ninja -C "$top/build" talvane tvldebug qsubmit remrun
  bin="$top/build/bin/"
else
  bin=""   # installed: the programs are on PATH
fi
export TALVANE_SOCKET=${TALVANE_SOCKET:-/tmp/talvane-demo-$(id -u)/api.sock}
started=0
# The emulator starts in examples/ so that the demo's SEND finds notes.txt there.
if out=$(cd "$here" && "${bin}talvane" /W --socket "$TALVANE_SOCKET" --host builtin 2>&1); then
  started=1
elif [ ! -S "$TALVANE_SOCKET" ]; then   # a start is refused only where a live emulator answers
  echo "run-demo.sh: the emulator did not start: $out" >&2
  exit 1
fi

# At the end, whichever way the debugger ends: stop what this script started, or say what
# still runs and how to stop it.
finish() {
  local pid
  pid=$(cat "$TALVANE_SOCKET.pid" 2>/dev/null || echo "?")
  if [ "$started" = 1 ] && [ "$keep" = 0 ]; then
    "${bin}talvane" --stop --socket "$TALVANE_SOCKET" >/dev/null || true
    echo "run-demo.sh: stopped the emulator it started (pid $pid) on $TALVANE_SOCKET"
  else
    echo "run-demo.sh: the emulator (pid $pid) still runs on $TALVANE_SOCKET; stop it with:"
    echo "    ${bin}talvane --stop --socket $TALVANE_SOCKET"
  fi
}
trap finish EXIT
cd "$here"
status=0
"${bin}tvldebug" demo.tvl USER.DEMO "D@" || status=$?
exit "$status"
