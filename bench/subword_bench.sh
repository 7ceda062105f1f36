#!/usr/bin/env bash
# detoken --subword against the same language's pass on the unsegmented
# tokens of the same text, whole processes, file to file in memory (tmpfs):
# for each of the six sets of subword/, 30 copies of lang/SET.tok,
# subword/SET.bpe and subword/SET.spm,
#   - --subword bpe on SET.bpe against -l LANG on SET.tok, at -j 1 and
#     -j 8 (the outputs must be the same bytes);
#   - --subword spm on SET.spm against -l LANG on SET.tok, likewise (the
#     output must be 30 copies of SET.spm.ref);
#   - the pipelines the forms replace, against the one detoken call: the
#     stream editor's step before detoken, and spm_decode when it is on
#     the PATH.
# The two commands of a pair run alternately, RUNS times each, after one
# run of both (pair, in common.sh); A / B is the median of the runs'
# ratios.
#
#   bench/subword_bench.sh [BUILD_DIR] [RUNS]
#
# DETOKEN_BENCH_DIR names the work directory (default: a new one in
# /dev/shm, removed at the end).
set -euo pipefail
runs=${2:-11}
if [ -z "${DETOKEN_BENCH_DIR:-}" ] && [ -d /dev/shm ]; then
  DETOKEN_BENCH_DIR=$(mktemp -d -p /dev/shm)
  trap 'rm -rf "$DETOKEN_BENCH_DIR"' EXIT
fi
export DETOKEN_BENCH_DIR
# shellcheck source=bench/common.sh
. "$(dirname "$0")/common.sh" "${1:-}" detoken
detoken=$build/detoken
export detoken work

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//');" \
  "work directory on $(df -P "$work" | awk 'NR == 2 { print $1 }'); runs: $runs (median)"
echo
echo "| comparison (A vs B) | A ms | B ms | A / B |"
echo "|---|---|---|---|"
for entry in en-fortunes:en de:de fr:fr ru:ru ja:ja zh-fortunes:zh; do
  set=${entry%%:*}
  lang=${entry##*:}
  export set lang
  scale "$corpora/lang/$set.tok" "$work/$set.tok" 30
  scale "$corpora/subword/$set.bpe" "$work/$set.bpe" 30
  scale "$corpora/subword/$set.spm" "$work/$set.spm" 30
  scale "$corpora/subword/$set.spm.ref" "$work/$set.spm.ref" 30
  for threads in 1 8; do
    export threads
    pair "$set: --subword bpe -j $threads vs -l $lang -j $threads on the tokens" \
      '"$detoken" -q -j $threads -l $lang --subword bpe "$work/$set.bpe" -o "$work/out-a"' \
      '"$detoken" -q -j $threads -l $lang "$work/$set.tok" -o "$work/out-b"'
    cmp -s "$work/out-a" "$work/out-b" || { echo "$set: --subword bpe differs from the pass on the tokens" >&2; exit 1; }
    pair "$set: --subword spm -j $threads vs -l $lang -j $threads on the tokens" \
      '"$detoken" -q -j $threads --subword spm "$work/$set.spm" -o "$work/out-a"' \
      '"$detoken" -q -j $threads -l $lang "$work/$set.tok" -o "$work/out-b"'
    cmp -s "$work/out-a" "$work/$set.spm.ref" || { echo "$set: --subword spm differs from spm.ref" >&2; exit 1; }
  done
done
# The pipelines replaced, on German.
set=de
lang=de
export set lang
pair "de: sed -r 's/(@@ )\\\\|(@@ ?\$)//g', then detoken -j 1, vs detoken -j 1 --subword bpe" \
  "sed -r 's/(@@ )|(@@ ?\$)//g' \"\$work/\$set.bpe\" | \"\$detoken\" -q -j 1 -l \$lang -o \"\$work/out-a\"" \
  '"$detoken" -q -j 1 -l $lang --subword bpe "$work/$set.bpe" -o "$work/out-b"'
cmp -s "$work/out-a" "$work/out-b" || { echo "de: the stream editor's pipeline differs from --subword bpe" >&2; exit 1; }
if type -P spm_decode > /dev/null; then
  export model=$corpora/subword/models/de.spm.model
  pair "de: spm_decode --input_format=piece vs detoken -j 1 --subword spm" \
    'spm_decode --model="$model" --input_format=piece < "$work/$set.spm" > "$work/out-a"' \
    '"$detoken" -q -j 1 --subword spm "$work/$set.spm" -o "$work/out-b"'
  cmp -s "$work/out-a" "$work/out-b" || { echo "de: spm_decode differs from --subword spm" >&2; exit 1; }
fi
