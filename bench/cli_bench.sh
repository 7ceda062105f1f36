#!/usr/bin/env bash
# The detoken command against the yardsticks its issue names, on about 100 MB
# of each language made from the shipped corpora: detoken -j 1 against batch
# mode, detoken -j 8 against cp, a pipe through detoken -j 8 against a pipe
# through cat, the round trips of -b, and the peak memory of -j 8 on 1 GB.
# The two commands of a pair run alternately, RUNS times each (pair, in
# common.sh): each time is a median, and A / B the median of the ratios of
# the runs side by side, so that it compares them under the same
# conditions.
#
#   bench/cli_bench.sh [BUILD_DIR] [RUNS]     (build with -DDETOKEN_BUILD_BENCH=ON)
#
# DETOKEN_BENCH_DIR keeps the scaled files; DETOKEN_BENCH_BIG=0 skips the 1 GB run.
set -euo pipefail
runs=${2:-11}
# shellcheck source=bench/common.sh
. "$(dirname "$0")/common.sh" "${1:-}" detoken examples/batch_detoken bench/lockstep
detoken=$build/detoken
batch=$build/examples/batch_detoken
export detoken batch work root


echo "| comparison (A vs B) | A ms | B ms | A / B |"
echo "|---|---|---|---|"
pair "zh: detoken -j 1 FILE -o OUT vs batch mode" \
  '"$detoken" -j 1 -l zh "$work/zh.tok" -o "$work/out-a"' \
  '"$batch" -lang zh -input "$work/zh.tok" -output "$work/out-b" -dict "$root/conf/punct.dict" 2> /dev/null'
pair "en: detoken -j 1 FILE -o OUT vs batch mode" \
  '"$detoken" -j 1 -l en "$work/en.tok" -o "$work/out-a"' \
  '"$batch" -lang en -input "$work/en.tok" -output "$work/out-b" 2> /dev/null'
pair "en: detoken -j 1 --style original FILE -o OUT vs batch mode (English)" \
  '"$detoken" -j 1 -l en --style original "$work/en.tok" -o "$work/out-a"' \
  '"$batch" -lang en -input "$work/en.tok" -output "$work/out-b" 2> /dev/null'
for lang in zh en; do
  export lang
  pair "$lang: detoken -j 8 FILE -o OUT vs cp FILE OUT" \
    '"$detoken" -j 8 -l $lang "$work/$lang.tok" -o "$work/out-a"' \
    'cp "$work/$lang.tok" "$work/out-b"'
  pair "$lang: cat FILE | detoken -j 8 | cat > OUT vs cat FILE | cat > OUT" \
    'cat "$work/$lang.tok" | "$detoken" -j 8 -l $lang | cat > "$work/out-a"' \
    'cat "$work/$lang.tok" | cat > "$work/out-b"'
done
echo
for lang in zh en; do
  echo "-b, $lang: $("$build/bench/lockstep" "$detoken" "$corpora/$lang.tok" 20000 "$lang")"
done
if [ "${DETOKEN_BENCH_BIG:-1}" != 0 ]; then
  scale "$work/zh.tok" "$work/zh1g.tok" 10
  /usr/bin/time -o "$work/time.txt" -f '%M %e' "$detoken" -j 8 "$work/zh1g.tok" -o "$work/out-big"
  read -r kb wall < "$work/time.txt"
  echo "-j 8 over $(( $(stat -c %s "$work/zh1g.tok") / 1000000 )) MB: peak RSS $(( kb / 1024 )) MB, $wall s"
  rm -f "$work/out-big"
fi
