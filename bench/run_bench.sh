#!/usr/bin/env bash
# Whole-process benchmark on the real corpora, scaled up by concatenation:
# batch Chinese and English (through the example program), detoken_test over
# the Chinese corpus, and `tr -d ' '` and `wc -l` on the same files as the
# yardstick of a plain stream transform. Each figure is the median of RUNS
# runs; files are read once first so that they sit in the page cache.
#
#   bench/run_bench.sh [BUILD_DIR] [RUNS]     (build with -DDETOKEN_BUILD_BENCH=ON)
#
# Set DETOKEN_BENCH_DIR to put the scaled files (about 1.3 GB) elsewhere than
# a temporary directory, and DETOKEN_BENCH_BIG=0 to skip the 1 GB memory run.
set -euo pipefail
runs=${2:-5}
# shellcheck source=bench/common.sh
. "$(dirname "$0")/common.sh" "${1:-}" examples/batch_detoken detoken_test bench/linearity
example=$build/examples/batch_detoken
driver=$build/detoken_test
dict=$root/conf/punct.dict
cat > "$work/detoken.conf" <<CONF
<param="Punct-Mapping-Dict" value="$dict" />
<param="system-log" value="$work/job.log" />
CONF

# measure NAME FILE COMMAND...: median wall seconds and peak RSS over $runs runs.
measure() {
  local name=$1 file=$2
  shift 2
  local times=() rss=0
  cat "$file" > /dev/null
  for _ in $(seq "$runs"); do
    rm -f "$work/job.log"
    local start end
    start=$(date +%s%N)
    /usr/bin/time -o "$work/time.txt" -f '%M' "$@"
    end=$(date +%s%N)
    times+=("$(( end - start ))")
    local kb
    kb=$(tail -n 1 "$work/time.txt")
    [ "$kb" -gt "$rss" ] && rss=$kb
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")
  local bytes lines
  bytes=$(stat -c %s "$file")
  lines=$(wc -l < "$file")
  results+=("$name $median $bytes $lines $rss")
}

results=()
measure "tr-zh" "$work/zh.tok" sh -c "tr -d ' ' < '$work/zh.tok' > '$work/tr.out'"
measure "wc-zh" "$work/zh.tok" sh -c "wc -l < '$work/zh.tok' > /dev/null"
measure "batch-zh" "$work/zh.tok" sh -c "'$example' -lang zh -input '$work/zh.tok' -output '$work/zh.out' -dict '$dict' 2>/dev/null"
measure "detoken_test-zh" "$work/zh.tok" sh -c "'$driver' '$work/detoken.conf' '$work/zh.tok' '$work/test.out' 2>/dev/null"
measure "tr-en" "$work/en.tok" sh -c "tr -d ' ' < '$work/en.tok' > '$work/tr.out'"
measure "wc-en" "$work/en.tok" sh -c "wc -l < '$work/en.tok' > /dev/null"
measure "batch-en" "$work/en.tok" sh -c "'$example' -input '$work/en.tok' -output '$work/en.out' 2>/dev/null"

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'); runs: $runs (median)"
echo
echo "| run | MB/s | lines/s | peak RSS (MB) | vs tr -d ' ' |"
echo "|---|---|---|---|---|"
declare -A tr_ns
for row in "${results[@]}"; do
  read -r name ns bytes lines rss <<< "$row"
  case $name in tr-*) tr_ns[${name#tr-}]=$ns ;; esac
done
for row in "${results[@]}"; do
  read -r name ns bytes lines rss <<< "$row"
  lang=${name##*-}
  awk -v n="$name" -v ns="$ns" -v b="$bytes" -v l="$lines" -v r="$rss" -v t="${tr_ns[$lang]}" 'BEGIN {
    s = ns / 1e9
    printf "| %s | %.0f | %.0f | %.1f | %s |\n", n, b / 1e6 / s, l / s, r / 1024,
      (n ~ /^(tr|wc)-/) ? "" : sprintf("%.2f", t / ns)
  }'
done

# Write calls of detoken_test per job, on 10,000 lines.
head -n 10000 "$work/zh.tok" > "$work/zh10k.tok"
if command -v strace > /dev/null; then
  rm -f "$work/job.log"
  strace -c -f -o "$work/strace.txt" "$driver" "$work/detoken.conf" "$work/zh10k.tok" "$work/test.out" 2>/dev/null
  calls=$(awk '$NF == "write" || $NF == "writev" { n += $4 } END { print n + 0 }' "$work/strace.txt")
  echo
  echo "detoken_test write calls on 10,000 jobs: $calls ($(awk -v c="$calls" 'BEGIN { printf "%.2f", c / 10000 }') per job)"
fi

# Peak memory of batch mode over a 1 GB file.
if [ "${DETOKEN_BENCH_BIG:-1}" != 0 ]; then
  scale "$work/zh.tok" "$work/zh1g.tok" 10
  /usr/bin/time -o "$work/time.txt" -f '%M' "$example" -lang zh -input "$work/zh1g.tok" \
    -output "$work/zh1g.out" -dict "$dict" 2>/dev/null
  longest=$(awk '{ if (length($0) > m) m = length($0) } END { print m }' "$corpora/zh.tok")
  echo "batch-zh over $(( $(stat -c %s "$work/zh1g.tok") / 1000000 )) MB: peak RSS $(( $(tail -n 1 "$work/time.txt") / 1024 )) MB (longest line $longest bytes)"
  rm -f "$work/zh1g.out"
fi

echo
echo "Linear time (each line at 1 MiB and 16 MiB, caches evicted before each run):"
"$build/bench/linearity" || echo "(a ratio passed 20)"
