#!/usr/bin/env bash
# Packages the VS Code extension as a .vsix, without the network: the extension's files and
# the project's LICENSE are staged in a private folder, esbuild bundles extension.js with its
# language client (the pinned dependencies in TOOLS/vscode-deps) into one file, and vsce
# packages the stage. tools/install-deps.sh puts the dependencies, esbuild and vsce into
# TOOLS (the build folder it was given: BUILD_DIR, default build). Any WARNING of vsce fails
# the packaging (its file listing notes that the bundle is most of the package: that is what
# a bundle is).
# Usage: editors/vscode/build-vsix.sh TOOLS OUTPUT.vsix
set -euo pipefail
usage="usage: build-vsix.sh TOOLS OUTPUT.vsix"
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../.." && pwd)"
tools="$(cd "${1:?$usage}" && pwd)"
out="${2:?$usage}"
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
vsce="$tools/vsce/node_modules/.bin/vsce"
esbuild="$tools/vsce/node_modules/.bin/esbuild"
deps="$tools/vscode-deps/node_modules"
for need in "$vsce" "$esbuild" "$deps/vscode-languageclient/package.json"; do
  [ -e "$need" ] || { echo "build-vsix.sh: $need is missing: run tools/install-deps.sh (BUILD_DIR=$tools)" >&2; exit 1; }
done
stage="$(mktemp -d "${TMPDIR:-/tmp}/tvl-vsix-XXXXXX")"
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/ext"
cp -R "$here/." "$stage/ext/"
rm -rf "$stage/ext/node_modules"
cp "$top/LICENSE" "$stage/ext/LICENSE"
ln -s "$deps" "$stage/ext/node_modules"
# One file with the language client in it (vscode itself is VS Code's); node_modules then goes.
"$esbuild" "$stage/ext/extension.js" --bundle --platform=node --format=cjs --target=node16 --minify \
  --keep-names --external:vscode --log-level=warning --outfile="$stage/extension.bundle.js"
mv "$stage/extension.bundle.js" "$stage/ext/extension.js"
rm "$stage/ext/node_modules"
mkdir -p "$(dirname "$out")"
# Packaged under a name of its own beside OUTPUT, then renamed onto it: two packagings at
# once (a test and an installation) each write whole files, and OUTPUT is never half written.
part="$(mktemp "$out.XXXXXX.vsix")"
trap 'rm -rf "$stage" "$part"' EXIT
(cd "$stage/ext" && "$vsce" package --no-dependencies --out "$part") >"$stage/vsce.log" 2>&1 ||
  { cat "$stage/vsce.log" >&2; exit 1; }
if grep -q "WARNING" "$stage/vsce.log"; then
  cat "$stage/vsce.log" >&2
  echo "build-vsix.sh: vsce warned: the .vsix is refused" >&2
  exit 1
fi
chmod 644 "$part"
mv -f "$part" "$out"
