#!/usr/bin/env bash
# `vsce ls` in editors/vscode as a publisher runs it: the manifest declares no dependency that
# the bundle holds (npm finds nothing missing), and the files listed are the extension's own.
# Skipped (status 77) with its reason when vsce is not installed in the build folder, a
# failure instead with CI=true, where tools/install-deps.sh has installed it.
# Usage: vscode_ls.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
vsce=$2/vsce/node_modules/.bin/vsce
if [ ! -x "$vsce" ] || ! command -v npm >/dev/null; then
  reason="no vsce at $vsce, or no npm (tools/install-deps.sh installs them)"
  [ "${CI:-}" = true ] && { echo "FAIL: $reason" >&2; exit 1; }
  echo "skip: $reason"
  exit 77
fi
cd "$src/editors/vscode"
listed=$("$vsce" ls 2>&1) || { echo "FAIL: vsce ls: $listed" >&2; exit 1; }
want="README.md
extension.js
language-configuration.json
package.json
syntaxes/tvl.tmLanguage.json"
[ "$(sort <<<"$listed")" = "$want" ] || { echo "FAIL: vsce ls listed: $listed" >&2; exit 1; }
echo "ok: vsce ls"
