#!/usr/bin/env bash
# The README's command blocks, as a user pastes them: each block runs from the repository's
# root in a fresh shell (an empty environment, a temporary HOME and XDG_RUNTIME_DIR, a
# private TALVANE_SOCKET), line by line, and what each line prints and its status are
# compared with what the README says of it. Every block must have a row in CHECKS below,
# so a new block cannot go untested. Lines that open the debugger run inside a private
# tmux server, where the test presses F9 (run to the end) and then a key (leave).
#
# Blocks that build or run for minutes are not run here but checked to be what CI runs:
# `bash tests/run-all.sh` (running it here would run this suite inside itself) must be the
# command of CI's gcc step, the package block and the fuzz build must be lines of .ci/run,
# which runs them; the benchmarks must be ones the build makes.
#
# The README names the folder build/: in another build folder (the sanitizer and clang
# builds of CI) the test says so and is skipped. Usage: test_readme.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$(cd "$1" && pwd) build=$(cd "$2" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
if [ "$build" != "$src/build" ]; then
  echo "skip: the README's blocks name build/, and this build folder is $build"
  exit 77
fi
tmp=$(mktemp -d /tmp/tvl-readme-XXXXXX)
server="tvl-readme-$$"
showtime_made=0
[ -e "$build/bin/SHOWTIME" ] || [ -L "$build/bin/SHOWTIME" ] || showtime_made=1
cleanup() {
  tmux -L "$server" kill-server 2>/dev/null || true
  TALVANE_SOCKET="$tmp/xdg/api.sock" "$build/bin/talvane" --stop >/dev/null 2>&1 || true
  [ "$showtime_made" = 0 ] || rm -f "$build/bin/SHOWTIME"
  rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -p "$tmp/home" "$tmp/xdg" && chmod 700 "$tmp/xdg"

# The blocks: lines indented by four spaces after an empty line, one file each, named by
# the heading they are under and their place there ("Using it.2").
mkdir "$tmp/blocks"
awk -v dir="$tmp/blocks" '
  /^#/ { heading = $0; sub(/^#+ */, "", heading); sub(/:.*/, "", heading); n = 0; inblock = 0; next }
  /^    / && (inblock || prev == "") {
    if (!inblock) { n++; inblock = 1; file = dir "/" heading "." n; printf "" > file }
    print substr($0, 5) >> file; prev = $0; next }
  { inblock = 0; prev = $0 }
' "$src/README.md"

# A block's scratch folder: its name without spaces, which the tmux command line would split.
rundir() { echo "$tmp/run/${1// /_}"; }
# run_block NAME INTERACTIVE: writes the block's lines into a script for a fresh bash, each
# line's output (both streams) to out.I and its status to status.I; a line matching the
# pattern INTERACTIVE keeps the terminal, and the whole block then runs in tmux.
run_block() {
  local name=$1 interactive=$2 dir i=0 line
  dir=$(rundir "$1")
  mkdir -p "$dir"
  echo "cd '$src'" >"$dir/block.sh"
  while IFS= read -r line; do
    i=$((i + 1))
    if [ -n "$interactive" ] && [[ $line =~ $interactive ]]; then
      printf '{ %s\n}\necho $? >%s/status.%d\n' "$line" "$dir" "$i" >>"$dir/block.sh"
    else
      printf '{ %s\n} >%s/out.%d 2>&1 </dev/null\necho $? >%s/status.%d\n' \
        "$line" "$dir" "$i" "$dir" "$i" >>"$dir/block.sh"
    fi
  done <"$tmp/blocks/$name"
  echo "echo ended >$dir/ended" >>"$dir/block.sh"
  local fresh=(env -i HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/xdg" TALVANE_SOCKET="$tmp/xdg/api.sock"
               PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 TERM=tmux-256color
               bash --norc --noprofile "$dir/block.sh")
  if [ -z "$interactive" ]; then
    "${fresh[@]}" </dev/null >"$dir/stray" 2>&1
  else
    tmux -L "$server" -f /dev/null new-session -d -x 80 -y 25 "${fresh[*]}; sleep 600"
  fi
}

# The pane's text, its history included (the shell's lines before and after the debugger).
pane() { tmux -L "$server" capture-pane -p -S -500; }
wait_pane() {   # wait_pane TEXT SECONDS
  local tries=$(($2 * 10))
  while [ "$tries" -gt 0 ]; do
    pane | grep -qF -- "$1" && return 0
    sleep 0.1
    tries=$((tries - 1))
  done
  fail "waited $2 s for \"$1\" on the screen: $(pane)"
}
wait_ended() {   # wait_ended NAME SECONDS
  local tries=$(($2 * 10))
  while [ ! -f "$(rundir "$1")/ended" ]; do
    [ "$tries" -gt 0 ] || fail "block $1 did not end in $2 s: $(pane)"
    sleep 0.1
    tries=$((tries - 1))
  done
}
# The debugger on the demo, driven: F9 runs it to the end, whose box any key leaves. An
# error box on the way (a file not found) stops the run and never shows that end.
drive_demo() {
  wait_pane "f9=Run" "$1"
  tmux -L "$server" send-keys F9
  wait_pane "End Of Debug Session" 30
  ! pane | grep -qE "Not Found|Does Not Exist|Error --" || fail "the demo stopped on an error: $(pane)"
  tmux -L "$server" send-keys Enter
}
status() { cat "$(rundir "$1")/status.$2"; }
out() { cat "$(rundir "$1")/out.$2"; }
expect_status() {   # expect_status NAME LINE STATUS
  [ "$(status "$1" "$2")" = "$3" ] ||
    fail "$1, line $2 ($(sed -n "$2p" "$tmp/blocks/$1")): status $(status "$1" "$2"), not $3: $(out "$1" "$2" 2>/dev/null)"
}
line_of() { sed -n "$2p" "$tmp/blocks/$1" | sed 's/ *#.*//'; }

# The opening block: the demo runs in tmux and stops the emulator it started; the test
# command is CI's, and the quick loop is it with ctest's -LE slow, which leaves some out.
check_opening() {
  local name=$1
  [ "$(line_of "$name" 1)" = "bash examples/run-demo.sh" ] || fail "$name: line 1 is $(line_of "$name" 1)"
  # run-demo.sh uses the fresh shell's TALVANE_SOCKET in place of its default in /tmp.
  run_block "$name" 'run-demo\.sh'
  drive_demo 120
  wait_pane "run-demo.sh: stopped the emulator it started" 10
  tmux -L "$server" kill-server
  expect_status "$name" 1 0
  local test_command ci_line
  test_command=$(line_of "$name" 2)
  ci_line=$(grep -A1 '^step "gcc: build and the whole suite"' "$src/.ci/run" | tail -1)
  [ "$test_command" = "$ci_line" ] || fail "README's test command '$test_command' is not CI's '$ci_line'"
  [ "$(line_of "$name" 3)" = "$test_command -LE slow" ] || fail "$name: line 3 is $(line_of "$name" 3)"
  local all quick
  all=$(ctest --test-dir "$build" -N | sed -n 's/^Total Tests: //p')
  quick=$(ctest --test-dir "$build" -N -LE slow | sed -n 's/^Total Tests: //p')
  [ "$quick" -gt 0 ] && [ "$quick" -lt "$all" ] || fail "-LE slow selects $quick of $all tests"
  echo "ok: $name: the demo ran to its end and stopped its emulator; the test commands are CI's"
}

# ci_has NAME LINE: .ci/run has the block's line LINE, as it is or followed by arguments of
# CI's own (its job count, a redirection).
ci_has() {
  local want ci
  want=$(sed -n "$2p" "$tmp/blocks/$1")
  while IFS= read -r ci; do
    [ "$ci" = "$want" ] || [[ $ci == "$want "* ]] && return 0
  done <"$src/.ci/run"
  fail "$1, line $2 is not a line of .ci/run: $want"
}
# The package block: CI builds the package with its two commands, then lintian and the
# package's checks on it.
check_install() {
  ci_has "$1" 1
  ci_has "$1" 2
  echo "ok: $1: CI builds the package with the README's two commands"
}

# Using it: the emulator starts, qsubmit's status is the command's (0), remrun's link prints
# the host's time (remrun's status is always 1), the debugger runs the demo to its end,
# and the emulator stops.
check_using() {
  local name=$1
  run_block "$name" 'tvldebug -q'
  drive_demo 20
  wait_ended "$name" 20
  tmux -L "$server" kill-server
  expect_status "$name" 1 0
  expect_status "$name" 2 0
  expect_status "$name" 3 0
  expect_status "$name" 4 1
  [[ $(out "$name" 4) =~ ^[A-Z]{3},\ [A-Z]{3}\ [0-9]+,\ [0-9]{4} ]] || fail "SHOWTIME printed '$(out "$name" 4)'"
  expect_status "$name" 5 0
  expect_status "$name" 6 0
  echo "ok: $name: emulator, qsubmit, SHOWTIME, the demo to its end, stop"
}

# The replay: --check prints nothing with 0, the batch run traces and ends with 0, and the
# replay reports no divergence (replay.err empty).
check_replay() {
  local name=$1
  rm -f "$src/examples/replay.err"
  run_block "$name" ""
  expect_status "$name" 1 0
  [ -z "$(out "$name" 1)" ] || fail "--check printed: $(out "$name" 1)"
  expect_status "$name" 2 0
  [ "$(out "$name" 3 | tail -1)" = 0 ] || fail "the batch run ended: $(out "$name" 3 | tail -3)"
  [ "$(out "$name" 3 | wc -l)" -gt 10 ] || fail "the batch run traced: $(out "$name" 3)"
  expect_status "$name" 4 0
  [ -f "$src/examples/replay.err" ] && [ ! -s "$src/examples/replay.err" ] ||
    fail "replay.err: $(cat "$src/examples/replay.err" 2>&1)"
  [[ $(out "$name" 4) =~ ^talvane:\ stopped\ the\ emulator\ \(pid\ [0-9]+\)\ on\ $tmp/xdg/api\.sock$ ]] ||
    fail "the last line printed: $(out "$name" 4)"
  rm -f "$src/examples/replay.err"
  echo "ok: $name: --check clean, the batch run against the replay ends with 0, no divergence"
}

# The benchmarks block: its build is the suite's, and every program it names is one the
# build makes (running them is a measurement, bench/'s business, not a test's).
check_bench() {
  [ "$(line_of "$1" 1)" = "cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo && ninja -C build" ] ||
    fail "$1: $(line_of "$1" 1)"
  local program
  for program in $(tail -n +2 "$tmp/blocks/$1" | tr ';' '\n'); do
    [ -x "$src/$program" ] || fail "$1 names $program, which the build does not make"
  done
  echo "ok: $1: the suite's build, and the benchmarks it makes"
}
# The fuzz block: its configure line is CI's fuzz step's, its target and corpus exist.
check_fuzz() {
  ci_has "$1" 1
  [ -f "$src/fuzz/fuzz_wire.cpp" ] && [ -d "$src/fuzz/corpus/fuzz_wire" ] || fail "$1: no fuzz_wire or its corpus"
  echo "ok: $1: CI's fuzz build; fuzz_wire and its corpus exist"
}

# Every block of the README, by heading and place, with its check.
CHECKS=(
  "Talvane utilities.1|check_opening"
  "Installing.1|check_install"
  "Using it.1|check_using"
  "Using it.2|check_replay"
  "Benchmarks and fuzzing.1|check_bench"
  "Benchmarks and fuzzing.2|check_fuzz"
)
for block in "$tmp/blocks"/*; do
  name=$(basename "$block")
  row=$(printf '%s\n' "${CHECKS[@]}" | grep -F "$name|" || true)
  [ -n "$row" ] || fail "the README's block \"$name\" has no check in test_readme.sh: $(cat "$block")"
done
for row in "${CHECKS[@]}"; do
  name=${row%|*}
  [ -f "$tmp/blocks/$name" ] || fail "the README has no block \"$name\" any more: mend CHECKS"
  "${row#*|}" "$name"
done
