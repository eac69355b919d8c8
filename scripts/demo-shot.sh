#!/bin/bash
# What the run command does once the program is built: makes the demo disk,
# starts Palimor on it, runs a quick scan of D: through the program's own
# windows (tests/tools/shoot.cpp) and saves the main window as a .bmp, then
# ends that Palimor. The run command calls it on its build; a ctest entry calls
# it on the test build, so the test command fails whenever this would.
# Usage: demo-shot.sh BUILD OUT.bmp   (needs a display: DISPLAY set)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
out=$2
export WINEPREFIX="$build/wineprefix"
run="$root/scripts/wine-run.sh"
demo="$build/demo"
mkdir -p "$demo"
"$run" "$build/tests/mkdemo.exe" "$demo" >/dev/null
export PALIMOR_DISKS="$demo/demo.map"
"$run" "$build/palimor.exe" &
palimor=$!
# The program is the emulator process below the wine-run shell.
trap 'pkill -TERM -P "$palimor" 2>/dev/null || true; wait "$palimor" 2>/dev/null || true' EXIT
rm -f "$out"
"$run" "$build/tests/shoot.exe" "$out"
[ -s "$out" ]
