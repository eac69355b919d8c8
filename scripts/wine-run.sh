#!/bin/bash
# Runs a program of this build under wine64 with the project's settings.
# Usage: wine-run.sh --prefix WINEPREFIX program.exe [args...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" = --prefix ]; then export WINEPREFIX=$2; shift 2; fi
: "${WINEPREFIX:?set WINEPREFIX or pass --prefix}"
"$here/wine-prefix.sh" "$WINEPREFIX"
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
if [ -t 1 ]; then
  exec env LC_ALL=zh_CN.UTF-8 /usr/lib/wine/wine64 "$@"
fi
# Wine's service processes, started by the first program, inherit its output
# and outlive it; a reader waiting for the end of that output (ctest) would
# wait for ever. So the program writes to a file that is passed on after.
out=$(mktemp)
trap 'rm -f "$out"' EXIT
rc=0
env LC_ALL=zh_CN.UTF-8 /usr/lib/wine/wine64 "$@" >"$out" 2>&1 </dev/null || rc=$?
cat "$out"
exit $rc
