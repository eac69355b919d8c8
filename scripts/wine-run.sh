#!/bin/bash
# Runs a program of this build under wine64 with the project's settings.
# Usage: wine-run.sh --prefix WINEPREFIX program.exe [args...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" = --prefix ]; then export WINEPREFIX=$2; shift 2; fi
: "${WINEPREFIX:?set WINEPREFIX or pass --prefix}"
[ -f "$WINEPREFIX/.palimor-ready" ] || "$here/wine-prefix.sh" "$WINEPREFIX"
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
exec env LC_ALL=zh_CN.UTF-8 /usr/lib/wine/wine64 "$@"
