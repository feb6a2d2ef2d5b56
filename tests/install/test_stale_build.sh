#!/usr/bin/env bash
# A build folder configured without its tests (-DTVL_TESTS=OFF, as a package build is),
# then the test command on it: it must build and run the current test programs, not find
# none or run those of an older build. To stay cheap it builds one test program
# (TVL_TARGETS) and runs a few of its cases. Usage: test_stale_build.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$(cd "$1" && pwd) build=$(cd "$2" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
tmp=$(mktemp -d /tmp/tvl-stale-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
b="$tmp/build"
cmake -S "$src" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVL_TESTS=OFF -DTVL_BENCH=OFF >/dev/null
[ ! -e "$b/tests" ] || fail "a build without tests has $b/tests"
# The test command fetches the tests' node clients into its build folder (each a folder
# with its package-lock.json); this suite's copies serve (the same pinned versions), so
# nothing is fetched here.
for client in "$build"/*/package-lock.json; do
  [ ! -f "$client" ] || ln -s "$(dirname "$client")" "$b/$(basename "$(dirname "$client")")"
done
started=$(date +%s)
out=$(BUILD_DIR="$b" TVL_TARGETS=tests/api/all bash "$src/tests/run-all.sh" -R '^(Sockpath|RegularFile)\.' 2>&1) ||
  fail "the test command on the folder: $out"
grep -qx "TVL_TESTS:BOOL=ON" "$b/CMakeCache.txt" || fail "the test command left $(grep '^TVL_TESTS' "$b/CMakeCache.txt")"
[ -x "$b/tests/bin/test_api" ] || fail "the test command built no $b/tests/bin/test_api: $out"
[ "$(stat -c %Y "$b/tests/bin/test_api")" -ge "$started" ] || fail "test_api is older than the run"
grep -qE "^100% tests passed, 0 tests failed out of [1-9]" <<<"$out" || fail "the test command ran: $out"
grep -q "Sockpath\." <<<"$out" || fail "the Sockpath cases did not run: $out"
echo "ok: the test command on a folder configured without tests built test_api and ran its $(grep -o 'out of [0-9]*' <<<"$out" | cut -d' ' -f3) cases"
