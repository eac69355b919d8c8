#!/bin/bash
# Fails when a source of engine/ reads an on-disk field by its offset: the
# boot sectors, FAT entries, directory entries, MFT records and runlists are
# decoded in fat/ and ntfs/ (and the partition tables in disk/), and the
# engine calls those decoders. A second parser of the same bytes in the
# engine is what this check stops. (Which folder may include which is the
# layer check's, cmake/LayerCheck.cmake.)
#
#   check-engine-decoding.sh ROOT              checks ROOT/engine
#   check-engine-decoding.sh --self-test DIR   checks DIR the same way: it must flag
#                                              exactly the lines ending in "// seeded"
set -u

# Files still waiting for their move out of engine/, one a line. Each is
# skipped until its decoders live in ntfs/; take its line out then.
PENDING=(
)
# Files whose casts lay out the engine's own memory, never bytes from a disk.
OWN_MEMORY=(
  engine/MftTable.cpp  # the child-list table keeps its slot count in front of its slots
)

num='(0x[0-9A-Fa-f]+|[0-9]+)'
# What reading a field by its offset looks like:
RULES=(
  # a bounds-checked view read at an offset (the view's own field readers)
  '\.(u8|u16|u32|u64|u16be|u32be|u64be|U8|U16|U32|U64|U16BE|U32BE|U64BE|UVar|SVar)[[:space:]]*\('
  # a window cut or compared at a fixed place of a structure
  '\.(Sub|From|Matches|Copy)[[:space:]]*\([[:space:]]*'"$num"'[[:space:]]*[,+)]'
  # a disk buffer taken as another type: any pointer cast but the sentinel ones
  'reinterpret_cast<[^>]*\*[[:space:]]*>'
  '(static_cast|reinterpret_cast)<[[:space:]]*(const[[:space:]]+)?(u?int(16|32|64)_t|WORD|DWORD|ULONG|ULONGLONG|USHORT|LONGLONG)[[:space:]]*\*'
  '\([[:space:]]*(const[[:space:]]+)?(u?int(16|32|64)_t|WORD|DWORD|ULONG|ULONGLONG|USHORT|LONGLONG)[[:space:]]*\*[[:space:]]*\)'
  # a byte of a sector, entry, record or other disk buffer picked by its offset
  '\b[A-Za-z_]*([Ss]ector|[Bb]oot|[Bb]uf|[Bb]uffer|[Hh]ead|[Ee]ntry|[Rr]ecord|[Rr]aw|[Bb]ytes|[Bb]lock|[Ww]indow|[Tt]able|[Cc]luster)\[[[:space:]]*'"$num"'([[:space:]]*[-+][[:space:]]*'"$num"')?[[:space:]]*\][[:space:]]*([=!<>]=|<<|>>|&[^&]|\|[^|]|[-+*/)?,;])'
  '\b[A-Za-z_]*([Ss]ector|[Bb]oot|[Bb]uf|[Bb]uffer|[Hh]ead|[Ee]ntry|[Rr]ecord|[Rr]aw|[Bb]ytes|[Bb]lock|[Ww]indow|[Tt]able|[Cc]luster)\[[^]]*\+[[:space:]]*'"$num"'[[:space:]]*\]'
  # bytes copied or compared from a fixed place of a buffer
  '\b(memcpy|memcmp|strncmp|_strnicmp|strnicmp|CompareNoCaseN)[[:space:]]*\([^;]*\+[[:space:]]*'"$num"'[[:space:]]*[,)]'
)
# Lines a rule passes over: pointer casts that only make a sentinel out of
# an integer; arrays being declared, not read.
decl='\b(u?int(8|16|32|64)_t|char|BYTE|bool|wchar_t|char16_t)[[:space:]]+[A-Za-z_][A-Za-z_0-9]*\['
EXCEPT=("" "" 'uintptr_t' 'uintptr_t' 'uintptr_t' "$decl" "$decl" "")

findings() {  # ROOT -> "file:line: text" for every offending line
  local root=$1 file rel i
  local engine=()
  for file in "$root"/engine/*.cpp "$root"/engine/*.h; do
    [ -e "$file" ] || continue
    rel=${file#"$root"/}
    if [ -z "${SELF_TEST:-}" ] && printf '%s\n' "${PENDING[@]}" | grep -qxF "$rel"; then continue; fi
    if [ -z "${SELF_TEST:-}" ] && printf '%s\n' "${OWN_MEMORY[@]}" | grep -qxF "$rel"; then continue; fi
    engine+=("$file")
  done
  {
    if [ ${#engine[@]} -gt 0 ]; then
      for i in "${!RULES[@]}"; do
        if [ -n "${EXCEPT[$i]}" ]; then
          grep -nHE -- "${RULES[$i]}" "${engine[@]}" | grep -vE -- "${EXCEPT[$i]}"
        else
          grep -nHE -- "${RULES[$i]}" "${engine[@]}"
        fi
      done
    fi
  } | sed "s|^$root/||" | sort -t: -k1,1 -k2,2n -u
}

if [ "${1:-}" = "--self-test" ]; then
  SELF_TEST=1
  dir=$2
  got=$(findings "$dir" | cut -d: -f1,2 | sort -u)
  want=$(grep -rnHE '// seeded$' "$dir" | sed "s|^$dir/||" | cut -d: -f1,2 | sort -u)
  if [ "$got" != "$want" ]; then
    echo "the check flags other lines than the seeded ones:"
    diff <(echo "$want") <(echo "$got")
    exit 1
  fi
  echo "the check flags the $(echo "$want" | wc -l) seeded lines and nothing else"
  exit 0
fi

root=${1:?usage: check-engine-decoding.sh ROOT}
for p in "${PENDING[@]}"; do
  [ -e "$root/$p" ] || { echo "pending exception $p: the file is gone, take its line out"; exit 1; }
done
out=$(findings "$root")
if [ -n "$out" ]; then
  echo "engine/ reads on-disk fields by offset; use the decoders in fat/, ntfs/ or disk/:"
  echo "$out"
  exit 1
fi
echo "engine/ reads no on-disk field by offset (${#PENDING[@]} files pending their move)"
