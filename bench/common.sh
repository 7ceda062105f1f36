# Sourced by the benchmark scripts: the build directory, a work directory
# and the corpora scaled up by concatenation to about 100 MB a language.
#   . bench/common.sh BUILD_DIR PROGRAM...
# sets root, build, corpora and work, checks that each PROGRAM (a path
# below BUILD_DIR) is built, and makes $work/zh.tok (103 MB) and
# $work/en.tok (105 MB). DETOKEN_BENCH_DIR keeps the work directory.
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
