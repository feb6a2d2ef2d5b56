#!/usr/bin/env bash
# docs/testing.md's command that joins the shards' coverage, run as written on the reports
# of four shards: the IF line's branch records are kept and added up, and genhtml reads
# the result. Usage: coverage_merge.sh SOURCE_DIR TVLDEBUG
set -euo pipefail
src=$1 tvldebug=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v lcov >/dev/null || { echo "skip: lcov is not installed (Debian's lcov)"; exit 77; }
tmp=$(mktemp -d /tmp/tvl-merge-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
# The documented block: the indented lines that follow the line starting "    lcov".
block=$(awk '/^    lcov /{on=1} on && /^    /{print substr($0, 5); next} on{exit}' "$src/docs/testing.md")
[[ $block == lcov*cov-4.info* ]] || fail "docs/testing.md has no lcov block over cov-1.info to cov-4.info: $block"
# Four tests, one a shard, each CALLing sub.tvl: its IF is true once and false three times.
printf 'IF V1 = 1\n  LET V2 = 1\nELSE\n  LET V2 = 2\nENDIF\n' >sub.tvl
for i in 1 2 3 4; do
  printf 'CALL sub.tvl %d\n' "$i" >"t$i.tvl"
  printf 'talvane-recording 1\n0.000 open "builtin"\n0.001 end\n' >"t$i.rec"
done
for k in 1 2 3 4; do
  TMPDIR=$tmp "$tvldebug" --test --shard "$k/4" --coverage "cov-$k.info" t1.tvl t2.tvl t3.tvl t4.tvl >"shard-$k.out" ||
    fail "shard $k: $(cat "shard-$k.out")"
done
bash -euo pipefail -c "$block" >merge.out 2>&1 || fail "the documented block failed: $(cat merge.out)"
record=$(awk -v f="SF:$tmp/sub.tvl" '$0 == f {on=1} on {print} on && /^end_of_record/ {exit}' cov.info)
for want in BRDA:1,0,0,1 BRDA:1,0,1,3 DA:1,4 DA:2,1 DA:4,3; do
  grep -qx "$want" <<<"$record" || fail "the joined report lacks $want: $record"
done
[ -f coverage/index.html ] || fail "genhtml wrote no coverage/index.html: $(cat merge.out)"
echo "ok: the joined report keeps the branch records"
