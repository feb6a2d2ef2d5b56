#!/usr/bin/env bash
# The Emacs tests where Emacs is missing: skipped with their reason (status 77, which ctest
# counts as a skip), and a failure when CI=true, where they must run.
# Usage: emacs_skip.sh SOURCE_DIR
set -euo pipefail
src=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
for t in tests/dap/emacs.test.js tests/lsp/emacs.test.js; do
  set +e
  out=$(env -u CI EMACS=/nonexistent/emacs node "$src/$t" 2>&1)
  status=$?
  ci_out=$(CI=true EMACS=/nonexistent/emacs node "$src/$t" 2>&1)
  ci_status=$?
  set -e
  [ "$status" = 77 ] || fail "$t without Emacs ended with $status, not 77: $out"
  [[ $out == "skip: no Emacs (/nonexistent/emacs) to run"* ]] || fail "$t's skip reason: $out"
  [ "$ci_status" = 1 ] || fail "$t with CI=true ended with $ci_status: $ci_out"
  [[ $ci_out == *"no Emacs (/nonexistent/emacs) to run; CI must run this test"* ]] || fail "$t's CI failure: $ci_out"
done
echo "ok: skipped without Emacs, failed with CI=true"
