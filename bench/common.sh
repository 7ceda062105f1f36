# Sourced by the benchmark scripts: the build directory, a work directory
# and the corpora scaled up by concatenation to about 100 MB a language.
#   . bench/common.sh BUILD_DIR PROGRAM...
# sets root, build, corpora and work, checks that each PROGRAM (a path
# below BUILD_DIR) is built, and makes $work/zh.tok (103 MB) and
# $work/en.tok (105 MB). DETOKEN_BENCH_DIR keeps the work directory. It
# also gives the scripts ms, median and pair, which read $runs.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
shift || true
corpora=${DETOKEN_CORPORA:-$root/../shared/corpora}
work=${DETOKEN_BENCH_DIR:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${DETOKEN_BENCH_DIR:-}" ] || trap 'rm -rf "$work"' EXIT
for program in "$@"; do
  [ -x "$build/$program" ] ||
    { echo "missing $build/$program: build with -DDETOKEN_BUILD_BENCH=ON" >&2; exit 1; }
done

scale() {  # scale SOURCE TARGET COPIES
  [ -s "$2" ] && return
  for _ in $(seq "$3"); do cat "$1"; done > "$2"
}
scale "$corpora/zh.tok" "$work/zh.tok" 85    # about 103 MB
scale "$corpora/en.tok" "$work/en.tok" 150   # about 105 MB

ms() {  # ms COMMAND: wall microseconds of sh -c COMMAND
  local start end
  start=$(date +%s%N)
  sh -c "$1"
  end=$(date +%s%N)
  echo $(( (end - start) / 1000 ))
}
median() { sort -g | sed -n "$(( (runs + 1) / 2 ))p"; }

# pair NAME COMMAND_A COMMAND_B: A and B run alternately $runs times each,
# after one run of both (files in the page cache, outputs made); prints a
# table row: the median times in ms, and the median of the runs' ratios
# A/B.
pair() {
  local name=$1 a=$2 b=$3 ta=() tb=() ratios=() i
  sh -c "$a" && sh -c "$b"
  for _ in $(seq "$runs"); do
    ta+=("$(ms "$a")")
    tb+=("$(ms "$b")")
  done
  for i in "${!ta[@]}"; do
    ratios+=("$(awk -v a="${ta[$i]}" -v b="${tb[$i]}" 'BEGIN { printf "%.4f", a / b }')")
  done
  awk -v n="$name" -v a="$(printf '%s\n' "${ta[@]}" | median)" -v b="$(printf '%s\n' "${tb[@]}" | median)" \
    -v r="$(printf '%s\n' "${ratios[@]}" | median)" 'BEGIN { printf "| %s | %.1f | %.1f | %.2f |\n", n, a / 1e3, b / 1e3, r }'
}
