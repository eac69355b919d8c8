#!/bin/bash
# Fails when the compiler cache, set as the build sets it, can give a rebuild
# the object of a file's text from before an edit. The edit is seeded where
# it hurts: a source included by a batch is saved once the compiler has read
# it for the cache (the preprocessor's run, or in the depend mode the compile
# itself) and before the cache filed the included files' texts, while the old
# text is already in the cache (another work tree compiled it), so the old
# object would be filed under the new text.
#
#   check-cache-edit.sh CCACHE COMPILER SLOPPINESS OUT
#
# Checks the cache both ways the build runs it: with the preprocessor (the
# batches) and in the depend mode, which reads the included files from the
# compiler's dependency file (the check that each source compiles on its
# own). Runs with a cache of its own in OUT, never the shared one.
set -euo pipefail
ccache=$1 compiler=$2 sloppiness=$3 out=$4
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
# Nothing of the caller's cache settings: only the build's.
for name in $(env | sed -n 's/^\(CCACHE_[A-Z_]*\)=.*/\1/p'); do unset "$name"; done

# check MODE: "preprocessor" or "depend"; 1 when the rebuild got the old object.
check() (
  local mode=$1 dir="$out/$1"
  mkdir -p "$dir/bin" "$dir/src"
  # The compiler under its own name (the cache tells compilers apart by name),
  # which saves the edit once its first run in a compile has read the text.
  cat >"$dir/bin/$(basename "$compiler")" <<STANDIN
#!/bin/bash
"$compiler" "\$@"; rc=\$?
if [ -e "$dir/src/edit.cpp" ]; then cat "$dir/src/edit.cpp" >"$dir/src/part.cpp"; rm "$dir/src/edit.cpp"; fi
exit \$rc
STANDIN
  chmod +x "$dir/bin/$(basename "$compiler")"
  : >"$dir/ccache.conf"
  export CCACHE_CONFIGPATH="$dir/ccache.conf" CCACHE_DIR="$dir/cache" CCACHE_SLOPPINESS="$sloppiness" \
         CCACHE_BASEDIR="$dir" CCACHE_NOHASHDIR=1
  [ "$mode" != depend ] || export CCACHE_DEPEND=true
  # With its dependency file, as the build compiles (the depend mode needs one).
  compile() { (cd "$dir" && "$ccache" "$dir/bin/$(basename "$compiler")" -MD -MT "$1" -MF "$1.d" -c src/batch.cpp -o "$1"); }

  printf '#include "part.cpp"\n' >"$dir/src/batch.cpp"
  printf 'const char* mark = "OLDTEXT"; // first\n' >"$dir/src/part.cpp"
  compile first.o
  # The same code under another comment: the preprocessor's output is the one
  # already cached, the file's text is new to the cache.
  printf 'const char* mark = "OLDTEXT"; // second\n' >"$dir/src/part.cpp"
  printf 'const char* mark = "NEWTEXT"; // second\n' >"$dir/src/edit.cpp"
  compile during.o
  [ ! -e "$dir/src/edit.cpp" ] || { echo "the compiler stand-in saved no edit ($mode)"; exit 1; }
  # The build would see the edit as older than the object: the developer
  # touches it and builds again.
  touch "$dir/src/part.cpp"
  compile after.o
  if grep -q -a NEWTEXT "$dir/after.o"; then
    echo "the rebuild after an edit saved during a compile compiled the edit ($mode)"
  else
    echo "the rebuild after an edit saved during a compile got the object of the text before the edit" \
         "($mode; CCACHE_SLOPPINESS=$sloppiness)"
    exit 1
  fi
)

rc=0
check preprocessor || rc=1
check depend || rc=1
exit $rc
