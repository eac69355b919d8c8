#!/bin/bash
# Fails when the compiler cache, set as the build sets it, can give a rebuild
# the object of a file's text from before an edit. The edit is seeded where
# it hurts: a source included by a batch is saved once the compiler has read
# it for the cache (the preprocessor's run, or in the depend mode the compile
# itself) and before the cache filed the included files' texts, while the old
# text is already in the cache (another work tree compiled it), so the old
# object would be filed under the new text.
#
#   check-cache-edit.sh CCACHE COMPILER SLOPPINESS OUT [DEPEND]
#
# DEPEND true: the cache's depend mode, as the build sets it (it reads the
# included files from the compiler's dependency file and never runs the
# preprocessor). Runs with a cache of its own in OUT, never the shared one.
set -euo pipefail
ccache=$1 compiler=$2 sloppiness=$3 out=$4 depend=${5:-false}
rm -rf "$out"
mkdir -p "$out/bin" "$out/src"
out=$(cd "$out" && pwd)
# The compiler under its own name (the cache tells compilers apart by name),
# which saves the edit once its first run in a compile has read the text.
cat >"$out/bin/$(basename "$compiler")" <<EOF
#!/bin/bash
"$compiler" "\$@"; rc=\$?
if [ -e "$out/src/edit.cpp" ]; then cat "$out/src/edit.cpp" >"$out/src/part.cpp"; rm "$out/src/edit.cpp"; fi
exit \$rc
EOF
chmod +x "$out/bin/$(basename "$compiler")"
# Nothing of the caller's cache settings: only the build's.
for name in $(env | sed -n 's/^\(CCACHE_[A-Z_]*\)=.*/\1/p'); do unset "$name"; done
: >"$out/ccache.conf"
export CCACHE_CONFIGPATH="$out/ccache.conf" CCACHE_DIR="$out/cache" CCACHE_SLOPPINESS="$sloppiness" \
       CCACHE_BASEDIR="$out" CCACHE_NOHASHDIR=1
[ "$depend" != true ] || export CCACHE_DEPEND=true
# With its dependency file, as the build compiles (the depend mode needs one).
compile() { (cd "$out" && "$ccache" "$out/bin/$(basename "$compiler")" -MD -MT "$1" -MF "$1.d" -c src/batch.cpp -o "$1"); }

printf '#include "part.cpp"\n' >"$out/src/batch.cpp"
printf 'const char* mark = "OLDTEXT"; // first\n' >"$out/src/part.cpp"
compile first.o
# The same code under another comment: the preprocessor's output is the one
# already cached, the file's text is new to the cache.
printf 'const char* mark = "OLDTEXT"; // second\n' >"$out/src/part.cpp"
printf 'const char* mark = "NEWTEXT"; // second\n' >"$out/src/edit.cpp"
compile during.o
[ ! -e "$out/src/edit.cpp" ] || { echo "the compiler stand-in saved no edit"; exit 1; }
# The build would see the edit as older than the object: the developer
# touches it and builds again.
touch "$out/src/part.cpp"
compile after.o
if grep -q -a NEWTEXT "$out/after.o"; then
  echo "the rebuild after an edit saved during a compile compiled the edit"
else
  echo "the rebuild after an edit saved during a compile got the object of the text before the edit" \
       "(CCACHE_SLOPPINESS=$sloppiness CCACHE_DEPEND=$depend)"
  exit 1
fi
