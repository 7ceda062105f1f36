#!/usr/bin/env bash
# Builds the Debian packages from a fresh configure of the sources, lints
# them, unpacks them into a scratch root (no install on this machine) and
# uses what they hold: the command on the sample against the build tree's,
# its dictionary, its bash completion, and the example program built with
# find_package and with pkg-config against the development files.
#   debian_package_test.sh SOURCE_DIR DETOKEN
# Exits 77 (skipped) when the Debian tools are missing.
set -euo pipefail
# grep that reads its whole input: with pipefail, grep -q quitting at the
# first match can make the writer die of SIGPIPE and fail the pipeline.
grep_all() { grep "$@" >/dev/null; }
source=$1
built_detoken=$2

for tool in dpkg-deb dpkg-shlibdeps dpkg-buildflags lintian file readelf pkg-config cpack; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is missing (apt-get install lintian dpkg-dev file pkg-config)"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The package build, as the README gives it.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  cmake -S "$source" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DDETOKEN_BUILD_TESTS=OFF -DDETOKEN_BUILD_PYTHON=OFF >"$work/configure.log" ||
  { cat "$work/configure.log"; fail "configure"; }
cmake --build "$work/build" -j 4 >"$work/build.log" || { tail -30 "$work/build.log"; fail "build"; }
(cd "$work/build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }

version=$(sed -n 's/^project(detoken VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
arch=$(dpkg --print-architecture)
command_deb=$work/build/detoken_${version}_${arch}.deb
library_deb=$work/build/libdetoken-plugin1_${version}_${arch}.deb
dev_deb=$work/build/libdetoken-plugin-dev_${version}_${arch}.deb
for deb in "$command_deb" "$library_deb" "$dev_deb"; do
  [ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(cd "$work/build" && echo *.deb)"
done

# Any error fails; the warnings are shown, and must be the two that
# packaging/README.md names and explains.
lintian --fail-on error "$command_deb" "$library_deb" "$dev_deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; fail "lintian reports errors"; }
grep -E '^[EW]: ' "$work/lintian.log" || true
warnings=$(grep -E '^W: ' "$work/lintian.log" | sort || true)
[ "$warnings" = "W: libdetoken-plugin1: maintscript-calls-ldconfig [postinst]
W: libdetoken-plugin1: maintscript-calls-ldconfig [postrm]" ] ||
  fail "lintian's warnings are not the two that packaging/README.md explains"

# The control fields: dependencies found by dpkg-shlibdeps, the library's
# shlibs and loader trigger, the development files tied to this library.
field() { dpkg-deb --field "$1" "$2"; }
[[ $(field "$command_deb" Depends) == *libc6* ]] || fail "detoken has no libc6 dependency"
[[ $(field "$command_deb" Description) == *"in any language"* ]] ||
  fail "the description of detoken does not say it takes every language"
[[ $(field "$library_deb" Depends) == *libstdc++6* ]] || fail "the library has no libstdc++6 dependency"
[ "$(field "$dev_deb" Depends)" = "libdetoken-plugin1 (= $version)" ] ||
  fail "the development package depends on: $(field "$dev_deb" Depends)"
dpkg-deb --ctrl-tarfile "$library_deb" | tar -xO ./shlibs | grep_all -x "libdetoken_plugin 1 libdetoken-plugin1 (>= $version)" ||
  fail "no shlibs entry for libdetoken_plugin.so.1"
dpkg-deb --ctrl-tarfile "$library_deb" | tar -xO ./triggers | grep_all -x 'activate-noawait ldconfig' ||
  fail "no ldconfig trigger"
for deb in "$command_deb" "$library_deb" "$dev_deb"; do
  name=$(field "$deb" Package)
  for doc in copyright changelog.gz; do
    dpkg-deb -c "$deb" | grep_all " ./usr/share/doc/$name/$doc\$" || fail "$name has no $doc"
  done
done

root=$work/root
for deb in "$command_deb" "$library_deb" "$dev_deb"; do dpkg -x "$deb" "$root"; done
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
libdir=$root/usr/lib/$multiarch

# What the files are: stripped, without a run path, the library under its SONAME.
for binary in "$root/usr/bin/detoken" "$root/usr/bin/detoken_test" "$libdir/libdetoken_plugin.so.1.0.0"; do
  [ -f "$binary" ] || fail "no $binary"
  ! readelf -d "$binary" | grep_all -E 'RPATH|RUNPATH' || fail "$binary has a run path"
  ! readelf -S "$binary" | grep_all '\.symtab' || fail "$binary is not stripped"
done
readelf -d "$libdir/libdetoken_plugin.so.1.0.0" | grep_all 'SONAME.*\[libdetoken_plugin\.so\.1\]' ||
  fail "SONAME is not libdetoken_plugin.so.1"
[ "$(readlink "$libdir/libdetoken_plugin.so.1")" = libdetoken_plugin.so.1.0.0 ] || fail "no SONAME link"
[ "$(readlink "$libdir/libdetoken_plugin.so")" = libdetoken_plugin.so.1 ] || fail "no development link"
for page in detoken detoken_test; do
  gzip -t "$root/usr/share/man/man1/$page.1.gz" || fail "no compressed man page for $page"
done
logged=$(gzip -dc "$root/usr/share/doc/detoken/changelog.gz" | sed -n '1s/^detoken (\([^)]*\)).*/\1/p')
[ "$logged" = "$version" ] || fail "packaging/changelog's last version is '$logged', the project's $version"
grep_all 'value="/usr/share/detoken/punct.dict"' "$root/usr/share/detoken/detoken.conf" ||
  fail "the parameter file does not name /usr/share/detoken/punct.dict"

# The unpacked command, run from elsewhere, gives the build tree's bytes.
sample=$source/examples/sample.zh.tok
cd "$work"
for options in "" "-l en" "-l en --style original"; do
  # shellcheck disable=SC2086
  "$built_detoken" $options "$sample" >"$work/expected.txt"
  # shellcheck disable=SC2086
  "$root/usr/bin/detoken" $options "$sample" >"$work/unpacked.txt" ||
    fail "the unpacked detoken $options failed"
  cmp "$work/expected.txt" "$work/unpacked.txt" || fail "the unpacked detoken $options differs"
done
# The programs alone in /usr/bin; the installation's marker beside the
# dictionary.
[ "$(ls -A "$root/usr/bin")" = $'detoken\ndetoken_test' ] || fail "/usr/bin holds: $(ls -A "$root/usr/bin")"
[ -f "$root/usr/share/detoken/installed" ] || fail "no installation marker in /usr/share/detoken"
# It reads the dictionary beside itself, in the scratch root's share/detoken:
# a changed entry there shows in its output. A copy of the program alone
# has the copy built into it.
sed -i 's/^,\t，\t，$/,\t、\t、/' "$root/usr/share/detoken/punct.dict"
out=$(printf '他 说 , 我 去 .\n' | "$root/usr/bin/detoken")
[ "$out" = '他说、我去。' ] || fail "the unpacked detoken does not read its own dictionary: $out"
mkdir "$work/alone"
cp "$root/usr/bin/detoken" "$work/alone/"
out=$(printf '他 说 , 我 去 .\n' | "$work/alone/detoken")
[ "$out" = '他说，我去。' ] || fail "a copy of detoken alone does not do Chinese: $out"
cp "$source/conf/punct.dict" "$root/usr/share/detoken/punct.dict"

# Bash completion: the values it offers, and every long option of --help.
# The languages and styles are the unpacked command's own, on the PATH as
# an installed one is.
complete_words() {  # the words typed so far, the last one being completed
  PATH="$root/usr/bin:$PATH" bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _detoken
           printf "%s\n" "${COMPREPLY[@]}"' bash "$root/usr/share/bash-completion/completions/detoken" "$@"
}
languages=$("$root/usr/bin/detoken" --list-languages | awk '/^[a-z]/ && !seen[$1]++ { print $1 }')
[ "$(complete_words detoken -l '')" = "$languages" ] || fail "completion of -l: $(complete_words detoken -l '')"
case $languages in zh$'\n'en$'\n'fr*) ;; *) fail "the languages listed: $languages" ;; esac
[ "$(complete_words detoken --lang = e)" = $'en\nes' ] || fail "completion of --lang=e: $(complete_words detoken --lang = e)"
[ "$(complete_words detoken --style o)" = original ] || fail "completion of --style o"
[ "$(complete_words detoken -l zh --style '')" = $'classic\nmixed' ] || fail "completion of -l zh --style"
[ "$(complete_words detoken --lang=fr --style '')" = original ] || fail "completion of --lang=fr --style"
[ "$(complete_words detoken --subword s)" = $'spm\nspm-tok' ] || fail "completion of --subword s"
[ "$(complete_words detoken --subword = '')" = "$("$root/usr/bin/detoken" --list-subword-forms | awk '{ print $1 }')" ] ||
  fail "completion of --subword="
[ -z "$(complete_words detoken -j '')" ] || fail "completion of -j offers something"
[ -z "$(complete_words detoken -threads '')" ] || fail "completion of -threads offers something"
touch "$work/input.tok"
[ "$(complete_words detoken -o inp)" = input.tok ] || fail "completion of -o inp"
[ "$(complete_words detoken -l en inp)" = input.tok ] || fail "completion of an input file"
offered=$(complete_words detoken -)
for option in $("$root/usr/bin/detoken" --help | grep -oE '^ +(-[a-z], )?--[a-z-]+' | grep -oE -- '-[a-z-]+'); do
  grep_all -x -- "$option" <<<"$offered" || fail "completion does not offer $option"
done
for word in $("$root/usr/bin/detoken" --help | sed -n '/^Single-dash words/,/^$/p' | grep -oE '^  -[a-z]+'); do
  grep_all -x -- "$word" <<<"$offered" || fail "completion does not offer $word"
done

# The example program against the unpacked development files, the library
# taken from the scratch root.
check_consumer() {
  "$1" -lang zh -input "$sample" -output "$work/consumer.txt" \
    -dict "$root/usr/share/detoken/punct.dict" 2>/dev/null || fail "$1 failed"
  "$built_detoken" --style classic "$sample" >"$work/expected.txt"
  cmp "$work/expected.txt" "$work/consumer.txt" || fail "$1 differs from detoken"
}
cmake -S "$source/examples" -B "$work/find" -DCMAKE_PREFIX_PATH="$root/usr" \
  -DCMAKE_BUILD_TYPE=Release >"$work/find.log" || { cat "$work/find.log"; fail "find_package"; }
cmake --build "$work/find" >>"$work/find.log" || { cat "$work/find.log"; fail "find_package build"; }
ldd "$work/find/batch_detoken" | grep_all "$libdir/libdetoken_plugin.so.1" ||
  fail "the find_package build does not use the unpacked library"
check_consumer "$work/find/batch_detoken"

PKG_CONFIG_PATH=$libdir/pkgconfig
export PKG_CONFIG_PATH
c++ -std=c++17 "$source/examples/batch_detoken.cpp" -o "$work/pc_batch_detoken" \
  $(pkg-config --cflags --libs detoken)
LD_LIBRARY_PATH=$libdir ldd "$work/pc_batch_detoken" | grep_all "$libdir/libdetoken_plugin.so.1" ||
  fail "the pkg-config build does not use the unpacked library"
LD_LIBRARY_PATH=$libdir check_consumer "$work/pc_batch_detoken"

# The README's removal, in a scratch dpkg database: dpkg forgets at once a
# package without maintainer scripts, so after `apt remove` of the three
# only libdetoken-plugin1 (whose postrm runs ldconfig, a stand-in here) is
# left for `apt purge`.
db=$work/dpkg
mkdir -p "$db/admin/updates" "$db/admin/info" "$db/admin/triggers" "$db/root" "$db/bin"
touch "$db/admin/status" "$db/admin/available"
printf '#!/bin/sh\n' >"$db/bin/ldconfig"
chmod +x "$db/bin/ldconfig"
scratch_dpkg() {
  PATH="$db/bin:$PATH" dpkg --admindir="$db/admin" --instdir="$db/root" --log="$work/dpkg-actions.log" \
    --force-depends,not-root,script-chrootless "$@" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg $1"; }
}
known() { dpkg-query --admindir="$db/admin" -W -f='${db:Status-Abbrev}${Package}\n' | sort; }
scratch_dpkg -i "$command_deb" "$library_deb" "$dev_deb"
[ "$(known)" = $'ii detoken\nii libdetoken-plugin-dev\nii libdetoken-plugin1' ] || fail "installed: $(known)"
scratch_dpkg -r detoken libdetoken-plugin1 libdetoken-plugin-dev
[ "$(known)" = "rc libdetoken-plugin1" ] || fail "after the removal dpkg knows: $(known)"
scratch_dpkg --purge libdetoken-plugin1
[ -z "$(known)" ] || fail "after the purge dpkg knows: $(known)"

echo "packages $(basename "$command_deb") $(basename "$library_deb") $(basename "$dev_deb"):" \
  "lintian has no error; the unpacked command, completion and development files work"
