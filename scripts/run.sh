#!/bin/bash
# The run command: builds Palimor and starts it under wine64 on a demo disk.
# With no display it starts its own, runs a quick scan of D: in the program,
# saves a picture of the main window in the build folder and stops again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# A folder of its own beside the test command's: the two configure the build
# apart (this one without batches or precompiled headers, with debug
# information, and a warning does not stop it), and neither undoes the other.
build=${PALIMOR_BUILD:-$root/build}-run

"$root/scripts/setup.sh" imagemagick x11-utils
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" \
      -DPALIMOR_WERROR=OFF -DPALIMOR_UNITY=OFF -DPALIMOR_PCH=OFF -DPALIMOR_DEBUG_INFO=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target palimor mkdemo shoot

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
if [ -z "$own_display" ]; then
  mkdir -p "$demo"
  "$run" "$build/tests/mkdemo.exe" "$demo" >/dev/null
  export PALIMOR_DISKS="$demo/demo.map"
  exec "$run" "$build/palimor.exe"
fi
# The picture of the README: the main window alone, after a quick scan of D:.
shot="$build/screenshot.png"
if "$root/scripts/demo-shot.sh" "$build" "$build/screenshot.bmp"; then
  convert "$build/screenshot.bmp" -strip -define png:compression-level=9 "$shot"
  rm -f "$build/screenshot.bmp"
  echo "run: Palimor is up on the demo disk; screenshot after a quick scan of D: saved to $shot"
  exit 0
fi
echo "run: the main window did not show or the quick scan of D: did not finish" >&2
exit 1
