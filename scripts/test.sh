#!/bin/bash
# The test command: installs what is missing, builds the 64-bit program with its
# tests and the 32-bit program, and runs every test under wine64.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PALIMOR_BUILD:-$root/build}
jobs=$(nproc)
# The compiler cache is shared by every work tree of this machine: paths below
# the tree count as relative, and the build folder does not enter the hash.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1

"$root/scripts/setup.sh"

# Both builds compile each target in batches (a unity build) with the system,
# standard and GoogleTest headers precompiled: reading those headers was most
# of every compile, and this command must fit a two-core machine.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" \
      -DPALIMOR_WERROR=ON -DPALIMOR_DEBUG_INFO=OFF -DPALIMOR_PCH=ON -DPALIMOR_UNITY=ON >/dev/null
cmake -S "$root" -B "$build-i686" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
      -DPALIMOR_WERROR=ON -DPALIMOR_DEBUG_INFO=OFF -DPALIMOR_PCH=ON -DPALIMOR_UNITY=ON -DPALIMOR_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs"
echo "test: building the 32-bit program (compile and link only)"
cmake --build "$build-i686" -j "$jobs" --target palimor

export WINEPREFIX="$build/wineprefix"
"$root/scripts/wine-prefix.sh" "$WINEPREFIX"
source "$root/scripts/xvfb.sh"
palimor_start_xvfb
# One wineserver for the whole run keeps each test process's start short. A
# server left by a run that was killed would make -p fail: end it first.
/usr/lib/wine/wineserver -k 2>/dev/null || true
/usr/lib/wine/wineserver -p
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; palimor_stop_xvfb' EXIT
"$root/scripts/realdata.sh" "$build"
cd "$build"
# An entry that fails runs once more, so that a one-off failure does not sink
# the run; its first output stays in the log above and the entry is named at
# the end, never hidden.
set +e
ctest --output-on-failure -j "$jobs" --timeout 900 --repeat until-pass:2 2>&1 | tee "$build/ctest.log"
rc=${PIPESTATUS[0]}
set -e
again=$(sed -nE 's/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: ([^ ]+) .*\*\*\*.*/\1/p' "$build/ctest.log" | sort -u | paste -sd' ')
if [ $rc -eq 0 ] && [ -n "$again" ]; then
  echo "test: passed only when run again (their first output is above): $again"
fi
exit $rc
