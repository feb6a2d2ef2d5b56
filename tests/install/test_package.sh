#!/usr/bin/env bash
# cpack -G DEB, then lintian on the package (nothing at its default level: no error, no
# warning), the package's control fields and contents (dpkg-deb), and its programs run from a
# dpkg -x extraction (tests/install/installed.sh). Usage: test_package.sh BUILD_DIR VERSION
set -euo pipefail
build=$(cd "$1" && pwd) version=$2   # absolute: cpack runs in another folder
source "$(dirname "$0")/installed.sh"
tmp=$(mktemp -d /tmp/tvl-package-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >/dev/null)
arch=$(dpkg --print-architecture)
deb="$tmp/out/talvane-utilities_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $deb: $(ls "$tmp/out")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = talvane-utilities ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[[ $(field Maintainer) == *@* ]] || fail "Maintainer: $(field Maintainer)"
[[ $(field Description) == *tvldebug* ]] || fail "Description: $(field Description)"
[[ $(field Depends) == *libc6* ]] || fail "Depends (from shlibdeps): $(field Depends)"
[[ $(field Maintainer) != *localhost* ]] || fail "Maintainer: $(field Maintainer)"
[ "$(field Recommends)" = bash-completion ] || fail "Recommends: $(field Recommends)"
[[ $(field Suggests) == *"systemd (>= 240)"* ]] || fail "Suggests: $(field Suggests)"
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for p in ./usr/bin/tvldebug ./usr/share/man/man1/tvldebug.1.gz ./usr/lib/systemd/user/talvane.service \
         ./usr/share/talvane-utilities/editors/tvl-debug-1.0.0.vsix; do
  grep -qx "$p" <<<"$contents" || fail "the package lacks $p"
done
if grep -v '^\./usr/' <<<"$contents" | grep -qv '^\./$'; then
  fail "the package installs outside /usr: $(grep -v '^\./usr/' <<<"$contents")"
fi
echo "ok: $(basename "$deb"): control fields and contents"

# lintian prints a line per finding (overridden ones are not shown; run as root it also
# says so on standard error, which is not a finding).
findings=$(lintian --fail-on error,warning "$deb" 2>/dev/null) || fail "lintian: $findings"
[ -z "$findings" ] || fail "lintian: $findings"
echo "ok: lintian finds nothing"

dpkg -x "$deb" "$tmp/root"
check_installed "$tmp/root" /usr "$version" "$tmp"
