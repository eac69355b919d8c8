#!/bin/bash
# Reads the builder's attribute-list volume with the forensic toolkit's
# command-line tools (read-only): fls must list every file by its path, icat
# must give every file's bytes and the whole $MFT. Shows that the volumes the
# builder writes are sound NTFS to a reader that is not ours.
#   sleuthkit-oracle.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 src=$2
command -v fls >/dev/null && command -v icat >/dev/null || { echo "sleuthkit's fls and icat are needed"; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$src/scripts/wine-run.sh" --prefix "$build/wineprefix" "$build/tests/mkattrlist.exe" "Z:${out//\//\\}"
img=$out/attrlist.img
fls -r -p "$img" >"$out/fls.txt"
fail=0
while read -r record size path; do
  got=$(icat "$img" "$record" | wc -c)
  if [ "$got" != "$size" ]; then echo "icat $record ($path): $got bytes, want $size"; fail=1; continue; fi
  [ "$record" = 0 ] && continue
  if ! icat "$img" "$record" | cmp -s - "$out/expect-$record.bin"; then echo "icat $record ($path): other bytes"; fail=1; fi
  want=${path//\\//}
  if ! grep -qP "^\S+ (\* )?$record-\d+-\d+:\t\Q$want\E\$" "$out/fls.txt"; then echo "fls does not list $record $want"; fail=1; fi
done <"$out/expected.txt"
[ "$(wc -l <"$out/expected.txt")" -ge 6 ] || { echo "too few files"; fail=1; }
[ $fail = 0 ] && echo "sleuthkit reads every file of the attribute-list volume"
exit $fail
