#!/usr/bin/env bash
# Runs every benchmark of BUILD_DIR (default build) and ends with the summary: every ratio
# to a floor and every count a line or a step, min / median / max.
set -uo pipefail
build=${BUILD_DIR:-build}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
for b in index api_roundtrip quiet_run screen_run qsubmit step_bytes dap_step dap_breakpoints dap_back check lsp testrun host_flood clients; do
  echo "== bench_$b" | tee -a "$out"
  "$build/bench/bench_$b" | tee -a "$out" || status=1
done
echo
echo "== summary (min / median / max)"
grep -E '^==|ratio |efficiency -j|bytes a line|calls a line|lines a second|bytes,|write calls,|bytes drawn|peak resident' "$out"
exit $status
