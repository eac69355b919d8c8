#!/bin/bash
# The ZIP matrix on one build: makes the image of real writers' archives in
# OUT_DIR (once: it is kept and used again, so that builds compare on the same
# bytes), then runs the bench case "zip-matrix" on it and keeps its output.
#   scripts/run-zip-matrix.sh BUILD_DIR OUT_DIR [LABEL]
# BUILD_DIR holds bench/palimor_bench.exe and its wineprefix (made when
# missing); a configured build folder has the bench built first (three jobs
# at most: the machine is shared). The output goes to OUT_DIR/zip-matrix.txt
# and to the terminal.
# With LABEL, it goes to OUT_DIR/LABEL.txt, and then every build's output in
# OUT_DIR is compared row by row (scripts/compare-zip-matrix.py), LABEL's
# last and the others by the time of the commit they are named by (or of
# their run); the Markdown goes to OUT_DIR/compare.md and to the terminal.
# Delete OUT_DIR/zip-matrix.img to make the image anew; with FUZZ_SEED set, it
# is made with that seed of the layout fuzz (one OUT_DIR per seed).
set -euo pipefail
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 BUILD_DIR OUT_DIR [LABEL]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
label=${3:-}

# The writers that make the archives, the song and the photo.
missing=()
for tool in zip:zip bsdtar:libarchive-tools jar:openjdk-17-jdk-headless lame:lame cjpeg:libjpeg-turbo-progs \
            7zz:7zip advzip:advancecomp; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
perl -MIO::Compress::Zip -e1 2>/dev/null || missing+=(libio-compress-perl)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ -f "$build/build.ninja" ] || [ -f "$build/Makefile" ]; then
  source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
  jobs=$(nproc); [ "$jobs" -le 3 ] || jobs=3
  CCACHE_BASEDIR=${source_dir:-$root} CCACHE_NOHASHDIR=1 cmake --build "$build" -j "$jobs" --target palimor_bench
fi
if [ ! -f "$out/zip-matrix.img" ] || [ ! -f "$out/zip-matrix.img.manifest" ]; then
  python3 "$root/scripts/make-zip-matrix.py" "$out" ${FUZZ_SEED:+--fuzz-seed "$FUZZ_SEED"}
fi
"$root/scripts/wine-run.sh" --prefix "$build/wineprefix" "$build/bench/palimor_bench.exe" \
    --image "$out/zip-matrix.img" zip-matrix | tee "$out/${label:-zip-matrix}.txt"
if grep -q ' span=' "$out/zip-matrix.img.manifest" && ! grep -q 'rows scanned alone' "$out/${label:-zip-matrix}.txt"; then
  echo "run-zip-matrix: this build's zip-matrix case reads no type=, span= or range= of a row: the rows of pictures," \
       "of files after an archive and of disk ranges are measured wrongly; build it with bench/ZipMatrixBench.cpp" \
       "and bench/DeepScanRun.* of this tree" >&2
fi
if grep -q '^probe ' "$out/zip-matrix.img.manifest" && ! grep -q 'one more unreadable sector in each' "$out/${label:-zip-matrix}.txt"; then
  echo "run-zip-matrix: this build's zip-matrix case reads no probe of the manifest: the layouts are not scanned" \
       "again with one more unreadable sector, nor the image's content twice over; build it with" \
       "bench/ZipMatrixBench.cpp of this tree (and bench/MapOverlay.* where it lacks ImageVolume)" >&2
fi
if ! grep -q "random bytes appended to the image" "$out/${label:-zip-matrix}.txt"; then
  echo "run-zip-matrix: this build's zip-matrix case does not scan the image with 9 MiB of random bytes appended:" \
       "no verdict on carves that depend on where the disk ends; build it with bench/ZipMatrixBench.cpp of this" \
       "tree" >&2
fi
[ -n "$label" ] || exit 0

outputs=()
while read -r _ file; do
  outputs+=("$file")
done < <(for file in "$out"/*.txt; do
           name=$(basename "$file" .txt)
           [ "$name" != "$label" ] && grep -q ' rows right' "$file" || continue
           when=$(git -C "$root" log -1 --format=%ct "$name^{commit}" -- 2>/dev/null || true)
           echo "${when:-$(stat -c %Y "$file")} $file"
         done | sort -n)
echo
python3 "$root/scripts/compare-zip-matrix.py" "${outputs[@]}" "$out/$label.txt" | tee "$out/compare.md"
