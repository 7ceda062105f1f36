#!/usr/bin/env bash
# The detoken command against the yardsticks its issue names, on about 100 MB
# of each language made from the shipped corpora: detoken -j 1 against batch
# mode, detoken -j 8 against cp, a pipe through detoken -j 8 against a pipe
# through cat, the round trips of -b, and the peak memory of -j 8 on 1 GB.
# The two commands of a pair run alternately, RUNS times each, and each
# figure is a median, so that a pair's ratio compares them under the same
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

seconds() {  # seconds COMMAND: wall time of sh -c COMMAND
  local start end
  start=$(date +%s%N)
  sh -c "$1"
  end=$(date +%s%N)
  echo $(( end - start ))
}
median() { sort -n | sed -n "$(( (runs + 1) / 2 ))p"; }

# pair NAME COMMAND_A COMMAND_B: medians of both, alternately run, and A/B.
pair() {
  local name=$1 a=$2 b=$3 ta=() tb=()
  sh -c "$a" && sh -c "$b"  # once first: files in the page cache, outputs made
  for _ in $(seq "$runs"); do
    ta+=("$(seconds "$a")")
    tb+=("$(seconds "$b")")
  done
  local ma mb
  ma=$(printf '%s\n' "${ta[@]}" | median)
  mb=$(printf '%s\n' "${tb[@]}" | median)
  awk -v n="$name" -v a="$ma" -v b="$mb" \
    'BEGIN { printf "| %s | %.1f | %.1f | %.2f |\n", n, a / 1e6, b / 1e6, a / b }'
}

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
