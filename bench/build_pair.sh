#!/usr/bin/env bash
# The detoken command of two builds side by side, on about 100 MB of each
# language made from the shipped corpora and on the subword sets scaled as
# much: the same options, the outputs compared byte for byte, the times as
# pair (common.sh) gives them, A the first build. For a change that must
# leave the command's output and speed as they were.
#
#   bench/build_pair.sh BUILD_A BUILD_B [RUNS]
#
# DETOKEN_BENCH_DIR keeps the scaled files.
set -euo pipefail
runs=${3:-11}
a_build=$(cd "$1" && pwd)
# shellcheck source=bench/common.sh
. "$(dirname "$0")/common.sh" "$2" detoken
first=$a_build/detoken
second=$build/detoken
[ -x "$first" ] || { echo "missing $first" >&2; exit 1; }
export first second work
scale "$corpora/subword/de.bpe" "$work/de.bpe" 60
scale "$corpora/subword/ru.spm" "$work/ru.spm" 40

failed=0
echo "| run (A vs B) | A ms | B ms | A / B | output |"
echo "|---|---|---|---|---|"
row() {  # row NAME INPUT ARGS...: one row, the outputs compared first
  local name=$1 input=$2
  shift 2
  export input args="$*"
  "$first" -q "$@" "$input" -o "$work/out-a"
  "$second" -q "$@" "$input" -o "$work/out-b"
  local same=same
  cmp -s "$work/out-a" "$work/out-b" || { same=DIFFERS; failed=1; }
  pair "$name" '"$first" -q $args "$input" -o "$work/out-a"' '"$second" -q $args "$input" -o "$work/out-b"' |
    sed "s/ |\$/ | $same |/"
}
row "zh -j 1" "$work/zh.tok" -l zh -j 1
row "zh -j 8" "$work/zh.tok" -l zh -j 8
row "en -j 1" "$work/en.tok" -l en -j 1
row "en classic -j 1" "$work/en.tok" -l en --style classic -j 1
row "en classic --penn -u -j 1" "$work/en.tok" -l en --style classic --penn -u -j 1
row "en -u -j 8" "$work/en.tok" -l en -u -j 8
row "de --subword bpe -j 1" "$work/de.bpe" -l de --subword bpe -j 1
row "de --subword bpe --penn -j 1" "$work/de.bpe" -l de --subword bpe --penn -j 1
row "ru --subword spm -u -j 1" "$work/ru.spm" -l ru --subword spm -u -j 1
exit $failed
