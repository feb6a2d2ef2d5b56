# installed.sh: checks of an installed tree, sourced by test_install.sh and test_package.sh.
# check_installed ROOT PREFIX VERSION: the tree ROOT (a DESTDIR or an extracted package)
# holds an installation made for PREFIX; its programs, man pages, completion and user unit
# are tried from there.

fail() { echo "FAIL: $*" >&2; exit 1; }

# The installation holds what it must: the four programs and nothing else in bin/.
check_files() {
  local root=$1 prefix=$2 version=$3 p
  local bin="$root$prefix/bin"
  [ "$(ls "$bin" | sort | tr '\n' ' ')" = "qsubmit remrun talvane tvldebug " ] ||
    fail "$bin holds: $(ls "$bin" | tr '\n' ' ')"
  for p in share/man/man1/talvane.1.gz share/man/man1/tvldebug.1.gz share/man/man1/qsubmit.1.gz \
           share/man/man1/remrun.1.gz share/man/man5/talvane-recording.5.gz share/man/man7/tvl.7.gz \
           lib/systemd/user/talvane.service \
           share/bash-completion/completions/tvldebug share/doc/talvane-utilities/README.md \
           share/doc/talvane-utilities/tvl.md share/doc/talvane-utilities/examples/demo.tvl; do
    [ -f "$root$prefix/$p" ] || fail "missing $prefix/$p"
  done
  [ -x "$root$prefix/share/doc/talvane-utilities/examples/run-demo.sh" ] || fail "run-demo.sh not executable"
  # The copyright file carries LICENSE's text; the changelog's top entry is this version.
  local doc="$root$prefix/share/doc/talvane-utilities" src
  src=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  grep -qx "License: Expat" "$doc/copyright" || fail "copyright names no Expat licence"
  [ "$(sed -n '/^License: Expat/,$p' "$doc/copyright" | tail -n +2 | sed 's/^ //; s/^\.$//')" = \
    "$(cat "$src/LICENSE")" ] || fail "copyright's licence text is not LICENSE's"
  [[ $(zcat "$doc/changelog.gz" | head -1) == "talvane-utilities ($version) "* ]] ||
    fail "changelog.gz starts: $(zcat "$doc/changelog.gz" | head -1)"
}

# --version of each program prints "NAME VERSION".
check_versions() {
  local root=$1 prefix=$2 version=$3 p out
  for p in talvane tvldebug qsubmit remrun; do
    out=$("$root$prefix/bin/$p" --version 2>&1 || true)
    [ "$out" = "$p $version" ] || fail "$p --version printed \"$out\", not \"$p $version\""
    echo "ok: $p --version: $out"
  done
}

# An installed talvane serves an installed qsubmit, remrun and tvldebug on a private socket.
check_programs() {
  local root=$1 prefix=$2 tmp=$3
  local bin="$root$prefix/bin"
  export TALVANE_SOCKET="$tmp/run/api.sock"
  "$bin/talvane" /W --host builtin || fail "installed talvane did not start"
  trap '"$bin/talvane" --stop >/dev/null 2>&1 || true' EXIT
  "$bin/qsubmit" /I "LET V1 = 6*7" || fail "installed qsubmit /I: status $?"
  "$bin/qsubmit" /Q "LET V2 = 1" || fail "installed qsubmit /Q: status $?"
  ln -s "$bin/remrun" "$tmp/SHOWTIME"
  local out
  out=$("$tmp/SHOWTIME" || true)
  [[ $out =~ [A-Z]{3},\ [A-Z]{3} ]] || fail "installed remrun as SHOWTIME printed '$out'"
  out=$(cd "$root$prefix/share/doc/talvane-utilities/examples" &&
        TVLDEBUG_HEADLESS=1 "$bin/tvldebug" demo.tvl USER.DEMO "D@" 2>&1 || true)
  [[ $out == *"TVLDEBUG Ended"* ]] || fail "installed tvldebug on the demo printed '$out'"
  "$bin/talvane" --stop >/dev/null || fail "installed talvane --stop"
  trap - EXIT
  [ ! -e "$TALVANE_SOCKET" ] || fail "the socket is left after --stop"
  unset TALVANE_SOCKET
  echo "ok: installed talvane served qsubmit, remrun and tvldebug"
}

# Every man page (compressed, as Debian wants them) renders without a warning, and man finds
# it by name in the tree.
check_man_pages() {
  local root=$1 prefix=$2 page warnings
  for page in "$root$prefix"/share/man/man*/*; do
    [[ $page == *.gz ]] || fail "$page is not compressed"
    warnings=$(zcat "$page" | groff -ww -man -z 2>&1)
    [ -z "$warnings" ] || fail "$page: $warnings"
    [ -n "$(MANWIDTH=80 man -l "$page" 2>/dev/null)" ] || fail "$page renders empty"
  done
  [ "$(MANPATH="$root$prefix/share/man" man -w tvldebug)" = "$root$prefix/share/man/man1/tvldebug.1.gz" ] ||
    fail "man -w tvldebug does not find the installed page"
  zgrep -q "$prefix/share/doc/talvane" "$root$prefix/share/man/man1/talvane.1.gz" ||
    fail "talvane.1 does not name the installed documents under $prefix"
  echo "ok: man pages render without warnings"
}

# The completion script loads in an interactive bash, completes options and script files,
# and offers every option that talvane --help and each form of tvldebug --help list.
check_completion() {
  local root=$1 prefix=$2 tmp=$3
  local dir="$root$prefix/share/bash-completion/completions"
  mkdir -p "$tmp/scripts/sub" && touch "$tmp/scripts/a.tvl" "$tmp/scripts/B.TVL" "$tmp/scripts/c.txt"
  local got
  # complete WORDS...: what the completion registered for WORDS[0] offers for the last word.
  got=$(cd "$tmp/scripts" && bash --norc -i 2>/dev/null <<SH
source "$dir/talvane"
complete_words() {
  COMP_WORDS=("\$@"); COMP_CWORD=\$((\$# - 1)); COMPREPLY=()
  local f=\$(complete -p "\$1" | sed 's/.*-F \([^ ]*\) .*/\1/')
  "\$f" "\$1" "\${COMP_WORDS[COMP_CWORD]}" "\${COMP_WORDS[COMP_CWORD-1]}"
  printf '%s\n' "\${COMPREPLY[@]}" | sort | tr '\n' ' '; echo
}
echo "fore: \$(complete_words talvane --fore)"
echo "script: \$(complete_words tvldebug -q '')"
echo "option: \$(complete_words tvldebug -)"
echo "batch: \$(complete_words tvldebug --batch -q '')"
echo "check: \$(complete_words tvldebug --check a.tvl '')"
echo "check-option: \$(complete_words tvldebug --check --v)"
echo "method: \$(complete_words qsubmit /)"
echo "help: \$(complete_words talvane --)"
echo "test-j: \$(complete_words tvldebug --test --j)"
echo "test-options: \$(complete_words tvldebug --test -)"
echo "test-report: \$(complete_words tvldebug --test -j 4 --junit '')"
echo "test-host: \$(complete_words tvldebug --test --host '')"
echo "test-number: \$(complete_words tvldebug --test --shard '')"
echo "test-filter: \$(complete_words tvldebug --test --filter '')"
echo "test-path: \$(complete_words tvldebug --test --strict '')"
echo "forms: \$(complete_words tvldebug --)"
echo "batch-option: \$(complete_words tvldebug --batch -)"
echo "batch-profile: \$(complete_words tvldebug --batch --profile '')"
echo "batch-script: \$(complete_words tvldebug --batch --profile p.json -q '')"
echo "check-options: \$(complete_words tvldebug --check -)"
echo "lsp: \$(complete_words tvldebug --lsp '')"
echo "format-options: \$(complete_words tvldebug --format -)"
echo "format-case: \$(complete_words tvldebug --format --keyword-case '')"
echo "format: \$(complete_words tvldebug --format a.tvl '')"
echo "dap: \$(complete_words tvldebug --dap -)"
SH
)
  grep -qx "fore: --foreground " <<<"$got" || fail "talvane --fore completes to: $got"
  grep -qx "script: B.TVL a.tvl sub " <<<"$got" || fail "tvldebug's script completes to: $got"
  grep -q "^option: .*-q " <<<"$got" || fail "tvldebug's options complete to: $got"
  grep -qx "batch: B.TVL a.tvl sub " <<<"$got" || fail "tvldebug --batch's script completes to: $got"
  grep -qx "check: B.TVL a.tvl sub " <<<"$got" || fail "tvldebug --check's scripts complete to: $got"
  grep -qx "check-option: --variables " <<<"$got" || fail "tvldebug --check's options complete to: $got"
  grep -qx "method: /I /Q " <<<"$got" || fail "qsubmit / completes to: $got"
  # Each form of tvldebug, and what follows its options (nothing offered: two blanks).
  local line
  for line in "test-j: --jobs --junit " "test-report: B.TVL a.tvl c.txt sub " \
              "test-host: builtin exec: replay: tcp: " "test-number:  " "test-filter:  " "test-path: B.TVL a.tvl sub " \
              "batch-profile: B.TVL a.tvl c.txt sub " "batch-script: B.TVL a.tvl sub " "lsp:  " "dap:  " \
              "format-case: keep lower upper " "format: B.TVL a.tvl sub "; do
    grep -qxF "$line" <<<"$got" || fail "tvldebug completes '${line%%:*}' to: $(grep "^${line%%:*}: " <<<"$got")"
  done
  # Every option a --help lists is offered where it may be typed.
  local opt offered tvldebug=$root$prefix/bin/tvldebug
  offers() {   # offers LABEL WHAT OPTIONS...
    local label=$1 what=$2
    shift 2
    offered=$(grep "^$label: " <<<"$got")
    for opt in "$@"; do [[ " $offered " == *" $opt "* ]] || fail "completion does not offer $what $opt"; done
  }
  # The options of a help's option lines (AWK_PATTERN picks them): the leading words that
  # begin with a dash ("-j, --jobs N": -j and --jobs).
  listed() { awk "$1"' { for (i = 1; i <= NF && $i ~ /^-/; i++) { o = $i; sub(/,$/, "", o); print o } }'; }
  offers help talvane $("$root$prefix/bin/talvane" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
  offers forms tvldebug $("$tvldebug" --help | sed -n '/^Forms:/,/^$/p' | listed '/^  -/')
  offers batch-option "tvldebug --batch" $("$tvldebug" --help | listed '/^    -/ && /with --batch/')
  offers format-options "tvldebug --format" $("$tvldebug" --help | listed '/^    -/ && /with --format/') \
    $("$tvldebug" --format --help | listed '/^  -/')
  offers test-options "tvldebug --test" $("$tvldebug" --test --help | listed '/^  -/')
  offers check-options "tvldebug --check" --help $("$tvldebug" --check --help | listed '/^  -/')
  echo "ok: completion loads and completes"
}

# The user unit passes systemd-analyze verify (where systemd is installed).
check_unit() {
  local root=$1 prefix=$2 tmp=$3
  local unit="$root$prefix/lib/systemd/user/talvane.service"
  grep -qx "ExecStart=$prefix/bin/talvane /W --foreground --socket %t/talvane/api.sock" "$unit" ||
    fail "$unit: $(grep ExecStart "$unit")"
  # What the service manager does, by hand: ExecStart with %t as $XDG_RUNTIME_DIR serves the
  # clients' default socket in the foreground, and SIGTERM (systemctl stop) ends it with 0.
  local runtime="$tmp/xdg" line pid status=0
  mkdir -p "$runtime" && chmod 700 "$runtime"
  line=$(sed -n "s#^ExecStart=$prefix/#$root$prefix/#p" "$unit")
  line=${line//%t/$runtime}
  (cd "$tmp" && exec env -u TALVANE_SOCKET XDG_RUNTIME_DIR="$runtime" $line) &
  pid=$!
  for _ in $(seq 100); do [ -S "$runtime/talvane/api.sock" ] && break; sleep 0.05; done
  env -u TALVANE_SOCKET XDG_RUNTIME_DIR="$runtime" "$root$prefix/bin/qsubmit" /I "LET V1 = 1" ||
    { kill "$pid"; fail "qsubmit finds no emulator of the unit's command line on the default socket"; }
  kill -TERM "$pid"
  wait "$pid" || status=$?
  [ "$status" = 0 ] || fail "the unit's talvane ended with $status on SIGTERM"
  [ ! -e "$runtime/talvane/api.sock" ] || fail "the unit's talvane left its socket"
  echo "ok: the unit's command serves the default socket and stops cleanly on SIGTERM"
  if ! command -v systemd-analyze >/dev/null; then
    echo "skip: systemd-analyze is not installed; the unit file is not verified"
    return
  fi
  # verify checks that ExecStart and the man page exist: point it into the tree.
  mkdir -p "$tmp/unit"
  sed "s#^ExecStart=$prefix/#ExecStart=$root$prefix/#" "$unit" > "$tmp/unit/talvane.service"
  MANPATH="$root$prefix/share/man" systemd-analyze verify "$tmp/unit/talvane.service" ||
    fail "systemd-analyze verify $unit"
  echo "ok: systemd-analyze verify passes"
}

check_installed() {
  local root=$1 prefix=$2 version=$3 tmp=$4
  check_files "$root" "$prefix" "$version"
  check_versions "$root" "$prefix" "$version"
  check_programs "$root" "$prefix" "$tmp"
  check_man_pages "$root" "$prefix"
  check_completion "$root" "$prefix" "$tmp"
  check_unit "$root" "$prefix" "$tmp"
}
