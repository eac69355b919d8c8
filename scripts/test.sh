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

echo "test: a failing GoogleTest test runs once more, alone by name; an entry that crashed, timed out or names no"
echo "      test is never run again; what fails twice fails the command. Full ctest output: $build/ctest.log"
"$root/scripts/setup.sh"

# Both builds compile each target in batches (a unity build) with the system,
# standard and GoogleTest headers precompiled: reading those headers was most
# of every compile, and this command must fit a two-core machine.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" \
      -DPALIMOR_WERROR=ON -DPALIMOR_DEBUG_INFO=OFF -DPALIMOR_PCH=ON -DPALIMOR_UNITY=ON >/dev/null
cmake -S "$root" -B "$build-i686" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
      -DPALIMOR_WERROR=ON -DPALIMOR_DEBUG_INFO=OFF -DPALIMOR_PCH=ON -DPALIMOR_UNITY=ON -DPALIMOR_TESTS=OFF >/dev/null
# The emulator's prefix and the real images need nothing of the builds: they
# are made while the builds run, and waited for before the first test.
export WINEPREFIX="$build/wineprefix"
"$root/scripts/wine-prefix.sh" "$WINEPREFIX" &
prefix=$!
"$root/scripts/realdata.sh" "$build" &
realdata=$!
trap 'wait' EXIT
cmake --build "$build" -j "$jobs"
echo "test: building the 32-bit program (compile and link only)"
cmake --build "$build-i686" -j "$jobs" --target palimor
wait $prefix
wait $realdata

source "$root/scripts/xvfb.sh"
palimor_start_xvfb
# One wineserver for the whole run keeps each test process's start short. A
# server left by a run that was killed would make -p fail: end it first.
/usr/lib/wine/wineserver -k 2>/dev/null || true
/usr/lib/wine/wineserver -p
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; palimor_stop_xvfb' EXIT
cd "$build"
# Each source of the program, the bench and the tools compiles on its own
# (cmake/CompileAlone.cmake). It runs beside the tests, at a lower priority,
# in a process group of its own (job control on for its start) that can be
# ended whole (see below); a session of its own would take its own share of
# the processors from the tests, whatever its priority. The test sources' own
# check (check_alone_tests) costs about as much as the tests on two cores, so
# it runs only when asked for.
alone_targets=(check_alone)
[ "${PALIMOR_CHECK_TESTS_ALONE:-0}" = 1 ] && alone_targets+=(check_alone_tests)
set -m
nice -n 10 cmake --build "$build" -j "$jobs" --target "${alone_targets[@]}" -- -k 0 >"$build/alone.log" 2>&1 &
alone=$!
set +m
trap 'kill -TERM -- -$alone 2>/dev/null || true; /usr/lib/wine/wineserver -k 2>/dev/null || true; palimor_stop_xvfb' EXIT
rm -f "$build/passed-on-rerun.txt"
set +e
# The log exists before its reader starts, which would otherwise find none.
: >"$build/ctest.log"
ctest --output-on-failure -j "$jobs" --timeout 900 >"$build/ctest.log" 2>&1 &
ctest_pid=$!
tail -n +1 --pid=$ctest_pid -f "$build/ctest.log" | grep --line-buffered -E 'Test +#|tests passed|Total Test time|^ +[0-9]+ - '
wait $ctest_pid
rc=$?
# The tests are over, and the low priority that kept the check out of their
# way would now leave it waiting behind every other process of a busy
# machine (on two busy cores a fresh build folder's check took half an hour
# more). What is left of it goes on at the command's own priority; ninja
# keeps every source that passed.
if kill -0 $alone 2>/dev/null; then
  kill -TERM -- -$alone 2>/dev/null
  wait $alone
  cmake --build "$build" -j "$jobs" --target "${alone_targets[@]}" -- -k 0 >"$build/alone.log" 2>&1 &
  alone=$!
fi
wait $alone
alone_rc=$?
set -e
if [ $alone_rc -ne 0 ]; then
  echo "test: these sources do not compile on their own (outside a batch; $build/alone.log has it all):"
  grep -E '^FAILED: |error: ' "$build/alone.log" | head -n 40
fi
if [ $rc -ne 0 ]; then
  # What failed, from the log: a clipped console keeps the first lines of each.
  awk '/^ *[0-9]+\/[0-9]+ Test +#/ { keep = ($0 ~ /\*\*\*/); n = 0; if (keep) print; next }
       /^[0-9]+% tests passed/ { keep = 0 }
       keep && n < 30 { print "    " $0; n++ }' "$build/ctest.log"
  python3 "$root/scripts/rerun-failed.py" "$build" "$build/ctest.log" && rc=0 || rc=1
fi
[ $alone_rc -eq 0 ] || rc=1
total=$(sed -nE 's/.* tests failed out of ([0-9]+)$/\1/p' "$build/ctest.log" | tail -n 1)
if [ $rc -eq 0 ] && [ -n "$total" ]; then
  echo "test: ${total} passed, 0 failed"
fi
if [ -s "$build/passed-on-rerun.txt" ]; then
  echo "test: passed only when run again (their first output is in $build/ctest.log): $(paste -sd' ' "$build/passed-on-rerun.txt")"
fi
exit $rc
