#!/usr/bin/env bash
# Installs the project into a temporary prefix and uses the installed copy as
# an outside project would: the example program built with find_package and
# with pkg-config, the plug-in loaded by the test host, and the command run
# from elsewhere.
#   consumer_test.sh BUILD_DIR SOURCE_DIR HOST EXPECTED_SYMBOLS
set -euo pipefail
# grep that reads its whole input: with pipefail, grep -q quitting at the
# first match can make the writer die of SIGPIPE and fail the pipeline.
grep_all() { grep "$@" >/dev/null; }
build=$1
source=$2
host=$3
symbols=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
library=$(find "$prefix" -name 'libdetoken_plugin.so' | head -n 1)
libdir=$(dirname "$library")
[ -e "$libdir/libdetoken_plugin.so.1" ] || { echo "no SONAME link" >&2; exit 1; }
readelf -d "$library" | grep_all 'SONAME.*libdetoken_plugin.so.1' ||
  { echo "SONAME is not libdetoken_plugin.so.1" >&2; exit 1; }
bash "$source/tests/packaging/exported_symbols.sh" "$library" "$symbols"

printf 'He said , &quot; I &apos;m here . &quot;\n' > "$work/en.tok"
printf '他 说 , " 我 在 这里 . "\n' > "$work/zh.tok"
check() {  # program: runs it over both files and compares the results
  "$1" -input "$work/en.tok" -output "$work/en.out" 2>/dev/null
  "$1" -lang zh -input "$work/zh.tok" -output "$work/zh.out" \
    -dict "$prefix/share/detoken/punct.dict" 2>/dev/null
  [ "$(cat "$work/en.out")" = 'He said, "I'"'"'m here."' ] || { echo "$1: wrong English" >&2; exit 1; }
  [ "$(cat "$work/zh.out")" = '他说，“我在这里。”' ] || { echo "$1: wrong Chinese" >&2; exit 1; }
}

# find_package
cmake -S "$source/examples" -B "$work/find" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/find" >/dev/null
ldd "$work/find/batch_detoken" | grep_all "$libdir/libdetoken_plugin.so.1" ||
  { echo "find_package build does not use the installed library" >&2; exit 1; }
check "$work/find/batch_detoken"

# pkg-config
export PKG_CONFIG_PATH=$libdir/pkgconfig
c++ -std=c++17 "$source/examples/batch_detoken.cpp" -o "$work/pc_batch_detoken" \
  $(pkg-config --cflags --libs detoken) -Wl,-rpath,"$libdir"
check "$work/pc_batch_detoken"

# the host, through dlopen(RTLD_NOW | RTLD_LOCAL), with the installed parameter file
out=$(cd "$work" && printf 'a , b\n!reload\n" c "\n' |
  "$host" "$library" "$prefix/share/detoken/detoken.conf" 2>/dev/null)
expected=$'PostProcessing Detoken XX2ZH, 2018-05-25, version 1.0, stable version\na，b\nreload 1\n“c”'
[ "$out" = "$expected" ] || { echo "host run gave: $out" >&2; exit 1; }
grep_all '^\[DETOKEN\]  a，b$' "$work/detoken.log" || { echo "no job record" >&2; exit 1; }
# the installed command, from another directory, with no options: it finds
# the installed dictionary relative to itself
out=$(cd "$work" && printf '他 说 , " 我 在 这里 . "\nHe said , &quot; hi &quot; .\n' | "$prefix/bin/detoken")
[ "$out" = $'他说，“我在这里。”\nHe said，“hi”。' ] || { echo "installed detoken gave: $out" >&2; exit 1; }
out=$(cd / && printf 'He said , &quot; hi &quot; .\n' | "$prefix/bin/detoken" -l en)
[ "$out" = 'He said, "hi".' ] || { echo "installed detoken -l en gave: $out" >&2; exit 1; }
[ -f "$prefix/share/man/man1/detoken.1" ] || { echo "no man page" >&2; exit 1; }
echo "installed copy works through find_package, pkg-config, dlopen and the detoken command"
