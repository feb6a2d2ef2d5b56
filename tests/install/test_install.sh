#!/usr/bin/env bash
# cmake --install into a DESTDIR with a prefix other than /usr, then the installed tree is
# tried (tests/install/installed.sh). Usage: test_install.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
source "$(dirname "$0")/installed.sh"
tmp=$(mktemp -d /tmp/tvl-install-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
DESTDIR="$tmp/root" cmake --install "$build" --prefix /opt/talvane >/dev/null
check_installed "$tmp/root" /opt/talvane "$version" "$tmp"
