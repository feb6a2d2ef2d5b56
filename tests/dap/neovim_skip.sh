#!/usr/bin/env bash
# The Neovim test in a checkout with no ../shared beside it: skipped with its reason (status
# 77, which ctest counts as a skip), and a failure when CI=true, where it must run.
# Usage: neovim_skip.sh SOURCE_DIR
set -euo pipefail
src=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
tmp=$(mktemp -d /tmp/tvl-noshared-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/repo/tests/dap"
cp "$src/tests/dap/neovim.test.js" "$src/tests/dap/support.js" "$tmp/repo/tests/dap/"
set +e
out=$(env -u CI node "$tmp/repo/tests/dap/neovim.test.js" 2>&1)
status=$?
ci_out=$(CI=true node "$tmp/repo/tests/dap/neovim.test.js" 2>&1)
ci_status=$?
set -e
[ "$status" = 77 ] || fail "without ../shared the test ended with $status, not 77: $out"
[[ $out == "skip: no nvim-dap at $tmp/shared/editor-clients/nvim-dap"* ]] || fail "the skip's reason: $out"
[ "$ci_status" != 0 ] && [ "$ci_status" != 77 ] || fail "with CI=true it ended with $ci_status: $ci_out"
[[ $ci_out == *"no nvim-dap at $tmp/shared/editor-clients/nvim-dap"* ]] || fail "CI's failure: $ci_out"
echo "ok: skipped without ../shared, failed with CI=true"
