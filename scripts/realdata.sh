#!/bin/bash
# Unpacks the real disk images that tests read into BUILD/realdata, as sparse
# files, once. The shared originals are never touched; a test whose image is
# missing skips.
# Usage: realdata.sh BUILD
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
real="$root/../shared/testdata/real"
out="$1/realdata"
mkdir -p "$out"
[ -d "$real" ] || { echo "realdata: $real not found; tests on real images will skip"; exit 0; }

# gz NAME: a gzip-compressed image, unpacked sparse under the name without .gz
gz() {
  local src="$real/$1" dst="$out/$(basename "${1%.gz}")"
  [ -e "$dst" ] || { gzip -dc "$src" | cp --sparse=always /dev/stdin "$dst.part" && mv "$dst.part" "$dst"; }
}
# tgz NAME: a tar archive (GNU tar keeps the holes)
tgz() {
  local src="$real/$1" stamp="$out/.$(basename "$1").done"
  [ -e "$stamp" ] || { tar xzf "$src" -C "$out" && touch "$stamp"; }
}
# zip NAME: a zip archive (each holds one folder of its own)
zip() {
  local src="$real/$1" stamp="$out/.$(basename "$1").done"
  [ -e "$stamp" ] || { unzip -o -q -d "$out" "$src" && touch "$stamp"; }
}

tgz dfir_ntfs/fat32_full_test.tgz
gz dfir_ntfs/fat_deleted_dir.raw.gz
gz dfir_ntfs/fat_deleted_dir_2.raw.gz
zip dftt/7-undel-ntfs.zip
zip dftt/8-jpeg-search.zip
# XP-made NTFS partitions for the journal check (tests/ntfs/volume/NtfsLogFileTest.cpp); the
# NTFS engine's block below unpacks the other images the index and journal tests read
zip dftt/10b-ntfs-autodetect.zip
# NTFS-compressed files (tests/ntfs/format/Lznt1Test.cpp); 1 GiB unpacked, not sparse
gz ntfs-samples/ntfs-ramslack.raw.gz

# ---- NTFS engine: mount and read (tests/ntfs/volume/NtfsMountTest.cpp) ----
gz ntfs-samples/ntfs-2m.raw.gz
gz ntfs-samples/ntfs-lastaccess.raw.gz
gz dfir_ntfs/ntfs_index.raw.gz
gz dfir_ntfs/ntfs3_attrlist.raw.gz
# ---- end of the NTFS engine's images ----

# ---- volume browser: folders read through their indexes (tests/ntfs/tools/NtfsBrowserRealImagesTest.cpp) ----
# (the images are unpacked above)
# The independent listing the test compares with: the forensic toolkit's
# names of every allocated entry, read-only, once per image (IMAGE.fls).
# Without the toolkit, or when it fails, there is no listing and the test skips.
fls_list() {
  local img="$out/$1"
  if [ ! -e "$img.fls" ] && command -v fls >/dev/null; then
    if fls -r -p -u -o "$2" "$img" >"$img.fls.part"; then mv "$img.fls.part" "$img.fls"; else rm -f "$img.fls.part"; fi
  fi
}
fls_list 7-undel-ntfs/7-ntfs-undel.dd 0
fls_list 8-jpeg-search/8-jpeg-search.dd 0
fls_list ntfs-lastaccess.raw 128
fls_list ntfs-ramslack.raw 128
fls_list ntfs_index.raw 128
# ---- end of the volume browser's images ----

# ---- disk layer: partition tables (tests/disk/RealImagesTest.cpp) ----
gz dfir_ntfs/mbr-512-p1e2.bin.gz
gz dfir_ntfs/mbr-512-p1e2_2.bin.gz
gz dfir_ntfs/gpt-512-3p.raw.gz
zip dftt/1-extend-part.zip
# mbr-win-512.raw.tgz is a plain sparse tar archive despite its name.
[ -e "$out/.mbr-win-512.raw.tgz.done" ] ||
  { tar xf "$real/dfir_ntfs/mbr-win-512.raw.tgz" -C "$out" && touch "$out/.mbr-win-512.raw.tgz.done"; }
# ---- end of the disk layer's images ----

# ---- disk layer: dynamic disks made by Windows (tests/disk/LdmRealImagesTest.cpp) ----
[ -e "$out/libldm/.ldm-data.tar.xz.done" ] ||
  { mkdir -p "$out/libldm" && tar xJf "$real/libldm/ldm-data.tar.xz" -C "$out/libldm" &&
    touch "$out/libldm/.ldm-data.tar.xz.done"; }
# ---- end of the dynamic disks ----

# ---- lost-partition and FAT16 scans (tests/engine/LostRealImagesTest.cpp) ----
# FAT16 volume with deleted files and folders; 1-extend-part.zip (above) is
# scanned there too, its volumes as lost partitions.
zip dftt/6-undel-fat.zip
# FAT16 from mkdosfs with a deleted long-name part that reads like a file
zip dftt/2-kwsrch-fat.zip
# ---- end of the lost-partition images ----

# ---- FAT tools: a Windows-made FAT16 with a label entry (tests/fat/tools/FatLabelTest.cpp) ----
zip dftt/9-fat-label.zip
