#!/usr/bin/env bash
# The scan kernels against the passes' own loops, and both against a copy,
# in one run, on about 100 MB of each language made from the shipped
# corpora, file to file in memory (tmpfs, so that disk write-back does not
# move the yardstick):
#   - the machine's yardsticks: cp of the file, and memcpy (line_bench);
#   - detoken -j 1 FILE -o OUT against cp FILE OUT, with the default kernel
#     and with DETOKEN_KERNEL=scalar (the passes' own loops: the code before
#     the kernels), for Chinese and both English styles; each second style
#     (English original, Chinese mixed) against its language's first;
#   - batch mode and detoken_test (Chinese), scalar against the default;
#   - detoken -j 8 against cp, and through pipes against cat | cat, for what
#     the pipeline adds.
# The two commands of a pair run alternately, RUNS times each, after one
# run of both (pair, in common.sh); each time is a median, and A / B the
# median of the ratios of the runs side by side (a pair drifts with the
# machine; two medians taken apart can drift apart).
#
#   bench/kernel_bench.sh [BUILD_DIR] [RUNS]     (build with -DDETOKEN_BUILD_BENCH=ON)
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
. "$(dirname "$0")/common.sh" "${1:-}" detoken detoken_test examples/batch_detoken bench/line_bench
detoken=$build/detoken
batch=$build/examples/batch_detoken
driver=$build/detoken_test
dict=$root/conf/punct.dict
cat > "$work/detoken.conf" <<CONF
<param="Punct-Mapping-Dict" value="$dict" />
<param="system-log" value="/dev/null" />
CONF
export detoken batch driver dict work


widest=sse2
grep -qw avx2 /proc/cpuinfo && widest=avx2
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//');" \
  "default kernel $widest; work directory on $(df -P "$work" | awk 'NR == 2 { print $1 }'); runs: $runs (median)"
echo
for lang in zh en; do
  cat "$work/$lang.tok" > /dev/null
  bytes=$(stat -c %s "$work/$lang.tok")
  cp_ms=$( (for _ in $(seq "$runs"); do ms "cp '$work/$lang.tok' '$work/out-b'"; done) | median)
  echo "cp $lang.tok ($(( bytes / 1000000 )) MB): $(awk -v b="$bytes" -v t="$cp_ms" 'BEGIN { printf "%.0f MB/s", b / t }')"
done
"$build/bench/line_bench" --benchmark_filter='BM_Memcpy' 2>/dev/null | awk '/BM_Memcpy/ { for (i = 1; i <= NF; ++i) if ($i ~ /bytes_per_second/) print "memcpy (64 MiB buffers):", $i }'
echo
echo "| comparison (A vs B) | A ms | B ms | A / B |"
echo "|---|---|---|---|"
# "-l en" is English's default style, the original one; "classic" the other.
passes=("zh" "en" "en --style classic")
for pass in "${passes[@]}"; do
  export pass
  lang=${pass%% *}
  export lang
  pair "$pass: detoken -j 1 FILE -o OUT vs cp FILE OUT" \
    '"$detoken" -j 1 -l $pass "$work/$lang.tok" -o "$work/out-a"' \
    'cp "$work/$lang.tok" "$work/out-b"'
  pair "$pass: detoken -j 1, DETOKEN_KERNEL=scalar, vs cp" \
    'DETOKEN_KERNEL=scalar "$detoken" -j 1 -l $pass "$work/$lang.tok" -o "$work/out-a"' \
    'cp "$work/$lang.tok" "$work/out-b"'
  pair "$pass: detoken -j 1, default kernel vs scalar" \
    '"$detoken" -j 1 -l $pass "$work/$lang.tok" -o "$work/out-a"' \
    'DETOKEN_KERNEL=scalar "$detoken" -j 1 -l $pass "$work/$lang.tok" -o "$work/out-b"'
  cmp -s "$work/out-a" "$work/out-b" || { echo "$pass: the kernels wrote different files" >&2; exit 1; }
done
pair "en: the original style vs the classic pass, detoken -j 1" \
  '"$detoken" -j 1 -l en "$work/en.tok" -o "$work/out-a"' \
  '"$detoken" -j 1 -l en --style classic "$work/en.tok" -o "$work/out-b"'
pair "zh: the mixed style vs the Chinese pass, detoken -j 1" \
  '"$detoken" -j 1 -l zh --style mixed "$work/zh.tok" -o "$work/out-a"' \
  '"$detoken" -j 1 -l zh "$work/zh.tok" -o "$work/out-b"'
pair "zh: batch mode, default kernel vs scalar" \
  '"$batch" -lang zh -input "$work/zh.tok" -output "$work/out-a" -dict "$dict" 2> /dev/null' \
  'DETOKEN_KERNEL=scalar "$batch" -lang zh -input "$work/zh.tok" -output "$work/out-b" -dict "$dict" 2> /dev/null'
pair "en: batch mode, default kernel vs scalar" \
  '"$batch" -lang en -input "$work/en.tok" -output "$work/out-a" 2> /dev/null' \
  'DETOKEN_KERNEL=scalar "$batch" -lang en -input "$work/en.tok" -output "$work/out-b" 2> /dev/null'
head -n 100000 "$work/zh.tok" > "$work/zh100k.tok"
pair "zh: detoken_test (100,000 jobs), default kernel vs scalar" \
  '"$driver" "$work/detoken.conf" "$work/zh100k.tok" "$work/out-a" 2> /dev/null' \
  'DETOKEN_KERNEL=scalar "$driver" "$work/detoken.conf" "$work/zh100k.tok" "$work/out-b" 2> /dev/null'
for pass in "${passes[@]}"; do
  export pass
  lang=${pass%% *}
  export lang
  pair "$pass: detoken -j 8 FILE -o OUT vs cp FILE OUT" \
    '"$detoken" -j 8 -l $pass "$work/$lang.tok" -o "$work/out-a"' \
    'cp "$work/$lang.tok" "$work/out-b"'
  pair "$pass: cat FILE | detoken -j 8 | cat > OUT vs cat FILE | cat > OUT" \
    'cat "$work/$lang.tok" | "$detoken" -j 8 -l $pass | cat > "$work/out-a"' \
    'cat "$work/$lang.tok" | cat > "$work/out-b"'
done
