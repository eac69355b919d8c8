#!/bin/bash
# The run command: builds Palimor and starts it under wine64 on a demo disk.
# With no display it starts its own, waits for the main window, saves a
# screenshot in the build folder and stops again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PALIMOR_BUILD:-$root/build}

"$root/scripts/setup.sh" imagemagick x11-utils
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" >/dev/null
cmake --build "$build" -j "$(nproc)" --target palimor mkdemo

export WINEPREFIX="$build/wineprefix"
run="$root/scripts/wine-run.sh"
demo="$build/demo"
own_display=""
if [ -z "${DISPLAY:-}" ]; then
  # The display must exist before the first Wine process starts: Wine's
  # desktop process comes up with the first one and keeps its display.
  source "$root/scripts/xvfb.sh"
  palimor_start_xvfb
  own_display=1
  trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; palimor_stop_xvfb' EXIT
fi
mkdir -p "$demo"
"$run" "$build/tests/mkdemo.exe" "$demo" >/dev/null
export PALIMOR_DISKS="$demo/demo.map"

if [ -z "$own_display" ]; then
  exec "$run" "$build/palimor.exe"
fi
"$run" "$build/palimor.exe" &
shot="$build/screenshot.png"
for _ in $(seq 300); do
  windows=$(xwininfo -root -tree 2>/dev/null || true)
  if [[ $windows == *'"Palimor'* ]]; then
    sleep 2
    import -window root "$shot"
    echo "run: Palimor is up on the demo disk; screenshot saved to $shot"
    exit 0
  fi
  sleep 0.2
done
echo "run: the main window did not show within a minute" >&2
exit 1
