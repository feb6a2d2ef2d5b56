#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail
packages=(cmake ninja-build g++ libgtest-dev libbenchmark-dev libncurses-dev tmux)
# The installation and package checks: dpkg-shlibdeps and file (cpack), groff and man.
packages+=(dpkg-dev file groff-base man-db)
# The host link (telnet, the screen's terminal model) and the real telnet server of its tests.
packages+=(pkg-config libtelnet-dev libvterm-dev inetutils-telnetd)
# CI's clang build and the fuzz targets (libFuzzer and the sanitizer runtimes).
packages+=(clang libclang-rt-dev)
# lintian: the package's check (tests/install/test_package.sh) and CI's package step.
packages+=(lintian)
# JSON for the Debug Adapter Protocol (tvldebug --dap).
packages+=(nlohmann-json3-dev)
# Headless Neovim for the test of docs/dap.md's Neovim set-up (with nvim-dap from ../shared).
packages+=(neovim)
# Emacs 28 with Debian's dap-mode and eglot for the tests of docs/dap.md's and docs/lsp.md's
# Emacs set-ups.
packages+=(emacs-nox elpa-dap-mode elpa-eglot)
# unzip: the test of the VS Code extension's .vsix reads its contents.
packages+=(unzip)
# tvldebug --test's coverage reports read by genhtml in its tests (and by its users).
packages+=(lcov)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
# The DAP client tests run on node; npm comes with some node packages, so each is asked for
# only when its command is missing.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
# The node packages of the tests and of the VS Code extension's packaging, each at the versions
# that its SOURCE/package-lock.json pins, into a folder of the build folder (BUILD_DIR, default
# build), where its users find it; again whenever the pinned versions change.
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-build}"
case "$build" in /*) ;; *) build="$top/$build" ;; esac
pinned_npm() {   # SOURCE_FOLDER TARGET_FOLDER MARKER_PACKAGE [npm ci options]
  local from="$top/$1" to="$build/$2" marker="$3"
  shift 3
  if [ ! -f "$to/node_modules/$marker/package.json" ] || ! cmp -s "$from/package-lock.json" "$to/package-lock.json"; then
    mkdir -p "$to"
    cp "$from/package.json" "$from/package-lock.json" "$to/"
    (cd "$to" && npm ci --no-audit --no-fund --loglevel=error "$@")
  fi
}
# The DAP client (@vscode/debugadapter-testsupport) of tests/dap.
pinned_npm tests/dap dap-client @vscode/debugadapter-testsupport
# The JUnit reader (junit2json) of tvldebug --test's tests.
pinned_npm tests/testrun junit-reader junit2json
# The language-server client (vscode-languageserver-protocol, vscode-jsonrpc) of tests/lsp.
pinned_npm tests/lsp lsp-client vscode-languageserver-protocol
# The VS Code extension's packaging: vsce (@vscode/vsce) into vsce/, and what its bundle holds
# (vscode-languageclient, a devDependency: the .vsix has no dependencies of its own) into
# vscode-deps/, from which editors/vscode/build-vsix.sh packages the .vsix without the network.
pinned_npm editors/vsce vsce @vscode/vsce
pinned_npm editors/vscode vscode-deps vscode-languageclient
