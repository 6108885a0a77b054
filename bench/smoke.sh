#!/bin/sh
# One benchmark run once at a small size, as the test suite runs it: the run
# must end by itself with the expected status (0 unless told), show every
# figure line named and no line refused (log lines that would stand among
# the figures). How fast it was is never judged here.
#
#   smoke.sh [--root] [--status N] [--expect REGEX]... [--refuse REGEX]... -- PROGRAM [ARGS...]
#
# --root: the benchmark builds a private network lab; without root the run
# is skipped (status 77), as every lab test is.
set -u
root=0
status=0
patterns=$(mktemp) || exit 1
refused=$(mktemp) || exit 1
out=$(mktemp) || exit 1
trap 'rm -f "$patterns" "$refused" "$out"' EXIT
while [ $# -gt 0 ]; do
  case $1 in
    --root) root=1; shift ;;
    --status) status=$2; shift 2 ;;
    --expect) printf '%s\n' "$2" >>"$patterns"; shift 2 ;;
    --refuse) printf '%s\n' "$2" >>"$refused"; shift 2 ;;
    --) shift; break ;;
    *) echo "smoke.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "smoke.sh: no program given" >&2
  exit 2
fi
if [ "$root" = 1 ] && [ "$(id -u)" != 0 ]; then
  echo "skipped: $1 builds a private network lab and needs root"
  exit 77
fi
"$@" >"$out" 2>&1
rc=$?
cat "$out"
failed=0
if [ "$rc" -ne "$status" ]; then
  echo "smoke run: $1 ended with status $rc, expected $status"
  failed=1
fi
while IFS= read -r pattern; do
  if ! grep -Eq -e "$pattern" "$out"; then
    echo "smoke run: no line of $1 matches: $pattern"
    failed=1
  fi
done <"$patterns"
while IFS= read -r pattern; do
  if grep -Eq -e "$pattern" "$out"; then
    echo "smoke run: a line of $1 that should not be there matches: $pattern"
    failed=1
  fi
done <"$refused"
exit "$failed"
