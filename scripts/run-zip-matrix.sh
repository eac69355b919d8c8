#!/bin/bash
# The ZIP matrix on one build: makes the image of real writers' archives in
# OUT_DIR (once: it is kept and used again, so that builds compare on the same
# bytes), then runs the bench case "zip-matrix" on it and keeps its output.
#   scripts/run-zip-matrix.sh BUILD_DIR OUT_DIR
# BUILD_DIR holds bench/palimor_bench.exe and its wineprefix (made when
# missing); the output goes to OUT_DIR/zip-matrix.txt and to the terminal.
# Delete OUT_DIR/zip-matrix.img to make the image anew.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR OUT_DIR" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)

# The writers that make the archives, the song and the photo.
missing=()
for tool in zip:zip bsdtar:libarchive-tools jar:openjdk-17-jdk-headless lame:lame cjpeg:libjpeg-turbo-progs; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
perl -MIO::Compress::Zip -e1 2>/dev/null || missing+=(libio-compress-perl)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ ! -f "$out/zip-matrix.img" ] || [ ! -f "$out/zip-matrix.img.manifest" ]; then
  python3 "$root/scripts/make-zip-matrix.py" "$out"
fi
"$root/scripts/wine-run.sh" --prefix "$build/wineprefix" "$build/bench/palimor_bench.exe" \
    --image "$out/zip-matrix.img" zip-matrix | tee "$out/zip-matrix.txt"
