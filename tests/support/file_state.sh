#!/usr/bin/env bash
# Counts the mutable objects at file scope in static libraries and fails above a ceiling:
# the unique names that `nm -C --defined-only` gives as data or bss (types b, B, d, D) whose
# last name is lower case (tables named in capitals, guard variables and the compiler's type
# data -- vtables, typeinfo -- aside), each printed.
# Usage: file_state.sh WHAT CEILING LIBRARY...
# The ceiling is lowered whenever a name moves into its library's one record, so the count
# can only go down.
set -euo pipefail
what=$1 ceiling=$2
shift 2
names=$(nm -C --defined-only "$@" 2>/dev/null |
  sed -nE 's/^[0-9a-f]+ [bBdD] //p' |
  grep -Ev '^(guard variable|typeinfo|typeinfo name|vtable|VTT|construction vtable) for ' |
  awk '{ n = split($0, part, "::"); if (part[n] ~ /^[a-z]/) print }' |
  sort -u)
count=$(printf '%s' "$names" | grep -c . || true)
printf '%s\n' "$names" | cut -c1-120
echo "$what: $count mutable objects at file scope (ceiling $ceiling)"
if [ "$count" -gt "$ceiling" ]; then
  echo "$what: more than $ceiling: keep new state in the library's record" >&2
  exit 1
fi
