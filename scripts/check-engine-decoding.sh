#!/bin/bash
# Fails when a source reads an on-disk field by its offset outside the one
# home of its format: the boot sectors, FAT entries, directory entries, MFT
# records and runlists are decoded in fat/ and ntfs/format/ (and the
# partition tables in disk/), and everything else calls those decoders. A
# second parser of the same bytes is what this check stops. (Which folder may
# include which is the layer check's, cmake/LayerCheck.cmake.)
#
# Two kinds of folder are checked:
# - engine/: the rules of RULES below.
# - ntfs/volume/, ntfs/write/, ntfs/tools/ (NTFS_FOLDERS): the same rules, and
#   two shapes more, those the NTFS engine's own helpers make easy:
#   . a field helper of ntfs/volume/NtfsEngineHelpers.h (U16, U32, U64, S64,
#     Put16, Put32, Put64) called on a pointer plus a number, `U16(a + 0x20)`;
#   . a byte picked by a number from any byte buffer, `a[8]`, `p[i + 3]`, read
#     or written: a name the file declares as a byte pointer, byte array or byte
#     vector, or a member any NTFS header declares so, reached by `->` or `.`.
#   A line of those folders that must stay raw (a fix-up, a byte copy, the
#   helpers' own bodies) ends in a comment that says why:
#       end[0] = record[at];  // raw: the fix-up puts the sector's last bytes back
#   Any text after "// raw:" is accepted, but it may not be empty.
#
#   check-engine-decoding.sh ROOT              checks ROOT's folders above
#   check-engine-decoding.sh --self-test DIR   checks DIR the same way (its engine/ and
#                                              ntfs/ folders): it must flag exactly
#                                              the lines ending in "// seeded"
set -u

NTFS_FOLDERS=(ntfs/volume ntfs/write ntfs/tools)

# Files still waiting for their move out of engine/, or for their NTFS fields
# to be read through ntfs/format/'s views; one a line. Each is skipped until
# it is clean; take its line out then (the check fails while a clean file is
# still listed).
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

# The NTFS folders' own shapes (see the header).
HELPER_RULE='\b(ntfshelp::)?(U16|U32|U64|S64|Put16|Put32|Put64)[[:space:]]*\([^;()]*\+[[:space:]]*'"$num"'[[:space:]]*[,)]'
# An index that is a number, or ends in "+ number".
index='\[([[:space:]]*'"$num"'([[:space:]]*[-+][[:space:]]*'"$num"')?|[^]]*\+[[:space:]]*'"$num"')[[:space:]]*\]'
byte='(uint8_t|BYTE|UCHAR|unsigned[[:space:]]+char)'
name='[A-Za-z_][A-Za-z_0-9]*'
# Declarations of a byte buffer, the name last: pointers, arrays, vectors and
# arrays of bytes, and pointers made by a cast to bytes.
BUFFER_DECLS=(
  "\\b$byte([[:space:]]+const)?[[:space:]]*\\*[*&[:space:]]*(const[[:space:]]+)?$name[[:space:]]*([^[:space:][A-Za-z_0-9]|\$)"
  "\\b$byte[[:space:]]+$name[[:space:]]*\\["
  "std::(vector|array)<[[:space:]]*$byte[^>]*>[[:space:]&*]*$name"
  "\\bauto[[:space:]]*\\*?[[:space:]]*$name[[:space:]]*=[[:space:]]*(static_cast|reinterpret_cast)<[[:space:]]*(const[[:space:]]+)?$byte[[:space:]]*\\*"
)
# Arrays of any type being declared, or an index of a declaration.
any_decl="^[^:]*:[0-9]+:[[:space:]]*(static[[:space:]]+|constexpr[[:space:]]+|const[[:space:]]+)*[A-Za-z_][A-Za-z_0-9:<>,]*[[:space:]*&]+$name[[:space:]]*\\[[^]]*\\][[:space:]]*(=|;|\\{)"
raw='//[[:space:]]*raw:[[:space:]]*[^[:space:]]'

buffer_names() {  # FILE... -> "file name" for each byte buffer a file declares
  local args=() d line file text
  for d in "${BUFFER_DECLS[@]}"; do args+=(-e "$d"); done
  grep -HoE "${args[@]}" "$@" 2>/dev/null | while IFS= read -r line; do
    file=${line%%:*}
    text=${line#*:}
    text=${text%%=*}
    [[ $text =~ ($name)[^A-Za-z_0-9]*$ ]] || continue
    case ${BASH_REMATCH[1]} in const|auto) continue ;; esac
    echo "$file ${BASH_REMATCH[1]}"
  done | sort -u
}

sources() {  # ROOT -> every source checked, pending ones included ("engine" or "ntfs", then the path)
  local root=$1 folder file
  for file in "$root"/engine/*.cpp "$root"/engine/*.h; do
    [ -e "$file" ] || continue
    if [ -z "${SELF_TEST:-}" ] && printf '%s\n' "${OWN_MEMORY[@]}" | grep -qxF "${file#"$root"/}"; then continue; fi
    echo "engine $file"
  done
  for folder in "${NTFS_FOLDERS[@]}"; do
    for file in "$root/$folder"/*.cpp "$root/$folder"/*.h; do
      [ -e "$file" ] && echo "ntfs $file"
    done
  done
}

rule_lines() {  # FILE... -> "file:line: text" for each line a rule of RULES flags
  local i
  for i in "${!RULES[@]}"; do
    if [ -n "${EXCEPT[$i]}" ]; then
      grep -nHE -- "${RULES[$i]}" "$@" | grep -vE -- "${EXCEPT[$i]}"
    else
      grep -nHE -- "${RULES[$i]}" "$@"
    fi
  done
}

ntfs_lines() {  # ROOT FILE... -> the offending lines of NTFS sources
  local root=$1 file word members all line re
  shift
  # Members: byte buffers the NTFS headers declare (ntfs/format/ too).
  members=$(buffer_names "$root"/ntfs/*/*.h | cut -d' ' -f2 | sort -u | paste -sd'|')
  # Each file's own byte buffers.
  local -A own=()
  while read -r file word; do own[$file]+="${own[$file]:+|}$word"; done < <(buffer_names "$@")
  all=$(printf '%s\n' "${own[@]}" | tr '|' '\n' | sort -u | paste -sd'|')
  {
    rule_lines "$@"
    grep -nHE -- "$HELPER_RULE" "$@"
    # Candidates for any file's names, then only those of the line's own file.
    re=""
    [ -n "$all" ] && re="(^|[^A-Za-z_0-9])($all)$index"
    [ -n "$members" ] && re="${re:+$re|}(->|\\.)[[:space:]]*($members)$index"
    if [ -n "$re" ]; then
      grep -nHE -- "$re" "$@" | grep -vE -- "$any_decl|$decl" | while IFS= read -r line; do
        file=${line%%:*}
        re=""
        [ -n "${own[$file]:-}" ] && re="(^|[^A-Za-z_0-9])(${own[$file]})$index"
        [ -n "$members" ] && re="${re:+$re|}(->|\\.)[[:space:]]*($members)$index"
        [[ ${line#*:*:} =~ $re ]] && echo "$line"
      done
    fi
  } | grep -vE -- "$raw"
}

findings() {  # ROOT -> "file:line: text" for every offending line, pending files included
  local root=$1 kind file
  local engine=() ntfs=()
  while read -r kind file; do
    if [ "$kind" = engine ]; then engine+=("$file"); else ntfs+=("$file"); fi
  done < <(sources "$root")
  {
    [ ${#engine[@]} -gt 0 ] && rule_lines "${engine[@]}"
    [ ${#ntfs[@]} -gt 0 ] && ntfs_lines "$root" "${ntfs[@]}"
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
all=$(findings "$root")
flagged=$(cut -d: -f1 <<<"$all" | sort -u)
# A pending file that reads no field by offset any more leaves the list.
clean=$(printf '%s\n' "${PENDING[@]}" | grep -v '^$' | grep -vxF -f <(echo "$flagged"))
if [ -n "$clean" ]; then
  echo "pending files that read no field by offset any more; take their lines out of PENDING:"
  sed 's/^/  /' <<<"$clean"
  exit 1
fi
out=$(grep -vF -f <(printf '%s:\n' "${PENDING[@]}" | grep -v '^:$') <<<"$all")
if [ -n "$out" ]; then
  echo "on-disk fields read by offset outside their decoders; use those of fat/, ntfs/format/ or disk/"
  echo "(a line that must stay raw in ${NTFS_FOLDERS[*]} ends in \"// raw: why\"):"
  echo "$out"
  exit 1
fi
echo "engine/ and ${NTFS_FOLDERS[*]} read no on-disk field by offset (${#PENDING[@]} files pending)"
