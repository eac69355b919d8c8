#!/bin/bash
# Fails when a folder's README stops being its map: a name it gives in
# backticks that is no file of the tree, or a source (.h/.cpp) of its folder
# that no line of it names (by name, as `Name.*`, by a `*` family, or by a
# sub-folder line such as `format/`). Every README.md git tracks is a map,
# but those of the test fixtures (tests/<...>/README.md), which describe data.
#
#   check-maps.sh ROOT              checks the work tree at ROOT
#   check-maps.sh --self-test       checks a small tree it makes: it must name
#                                   exactly the two faults seeded there
set -u

check() {
  cd "$1" || return 2
  local files readmes bad=0
  files=$(git ls-files)
  readmes=$(git ls-files '*README.md' | grep -vE '^tests/.+/')
  # Every file and every folder (with its slash) of the tree, looked up
  # without a process per name: the check runs on two cores beside the tests.
  local -A file=() folder=()
  local f rest
  while IFS= read -r f; do
    file[$f]=1
    rest=$f
    while [[ $rest == */* ]]; do rest=${rest%/*}; folder[$rest/]=1; done
  done <<<"$files"
  local -a all
  mapfile -t all <<<"$files"
  matches() {  # $1 a pattern whose `*` may match a slash too, as a pathspec's does: does a file match it?
    local f
    for f in "${all[@]}"; do [[ $f == $1 ]] && return 0; done
    return 1
  }
  exists() {  # $1 the README's folder, $2 a name: found from that folder up, or inside it
    local d=$1 t=$2 p
    while :; do
      p=${d:+$d/}$t
      if [[ $t == */ ]]; then [[ -n ${folder[$p]:-} ]] && return 0
      elif [[ $t == *'*'* ]]; then matches "$p" && return 0
      else [[ -n ${file[$p]:-} ]] && return 0; fi
      [[ -z $d ]] && break
      [[ $d == */* ]] && d=${d%/*} || d=
    done
    if [[ $t == */ ]]; then git ls-files -- "${1:-.}" | grep -q "\(^\|/\)${t//./\\.}" && return 0
    elif [[ $t != */* ]]; then git ls-files -- "${1:-.}" | grep -q "/${t//\*/[^/]*}\$" && return 0; fi
    return 1
  }
  for r in $readmes; do
    local d toks
    d=$(dirname "$r"); [[ $d == . ]] && d=
    toks=$(awk 'BEGIN { RS = "\001"; FS = "`" } { for (i = 2; i <= NF; i += 2) print $i }' "$r" |
           grep -vE '\s' | grep -E '(\.(h|cpp|py|sh|cmake|rc|md|txt|png|\*)|/)$' | grep -vE '^build(-[a-z0-9]+)?/' | sort -u)
    for t in $toks; do exists "$d" "$t" || { echo "$r: no file '$t'"; bad=1; }; done
    [[ -z $d ]] && continue
    for f in $(git ls-files -- "$d" | grep -E '\.(h|cpp)$'); do
      local rel=${f#$d/} base stem ok=
      base=${rel##*/}; stem=${base%.*}
      for t in $toks; do
        case $t in
          "$rel"|"$base"|"$stem.*"|"${rel%.*}.*") ok=1; break;;
        esac
        if [[ $t == */ && $rel == "$t"* ]]; then ok=1; break; fi
        if [[ $t == *'*'* ]]; then [[ $rel == $t || $base == $t ]] && { ok=1; break; }; fi
      done
      [[ -n $ok ]] || { echo "$r: $rel is not on the map"; bad=1; }
    done
  done
  [[ $bad == 0 ]] && echo "Every README names only files of the tree, and every source is on its folder's map."
  return $bad
}

if [[ ${1:-} == --self-test ]]; then
  tree=$(mktemp -d)
  trap 'rm -rf "$tree"' EXIT
  mkdir -p "$tree/lib/deep" "$tree/tests/fixture"
  printf 'The top: `lib/` and `gone.h`.\n' > "$tree/README.md"
  printf -- '- `A.*`: a.\n- `deep/`: below.\n' > "$tree/lib/README.md"
  printf 'Data: `nothing.h`.\n' > "$tree/tests/fixture/README.md"
  touch "$tree/lib/A.h" "$tree/lib/A.cpp" "$tree/lib/B.cpp" "$tree/lib/deep/C.cpp" "$tree/tests/fixture/D.cpp"
  git -C "$tree" init -q && git -C "$tree" add -A
  check "$tree"
  exit 0  # the test reads the lines, not the code
fi
check "${1:-.}"
