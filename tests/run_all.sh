#!/usr/bin/env bash
# Every test: the Release build's suite (unit, end to end, the detoken
# command, GNU parallel, the Python package and its pip install, packaging,
# valgrind), the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the concurrency tests and the command at -j 8
# under ThreadSanitizer, and a bounded fuzzing round of every harness.
#   tests/run_all.sh [FUZZ_SECONDS_EACH]      (default 30)
# A test that cannot run here (no corpora, a tool missing) reports Skipped;
# each stage ends by naming those with the reason each gave. With
# DETOKEN_NO_SKIPS=1, as CI sets it (it has the corpora and every tool), a
# skipped test fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
fuzz_seconds=${1:-30}
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

# The first line of test's output in the build directory's last log that
# says why it was skipped.
skip_reason() {
  awk -v name="$2" '
    /^[0-9]+\/[0-9]+ Test: / { inside = substr($0, index($0, "Test: ") + 6) == name; next }
    inside && /^<end of output>$/ { exit }
    inside && tolower($0) ~ /skipped|not found|not installed|missing/ { sub(/^[ \t]+/, ""); print; exit }
  ' "$1/Testing/Temporary/LastTest.log"
}

# ctest on a build directory with the arguments that follow, then the
# skipped tests and their reasons.
run_ctest() {
  local dir=$1 log status=0
  shift
  log=$(mktemp)
  ctest --test-dir "$dir" --output-on-failure "$@" | tee "$log" || status=$?
  local skipped
  skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$log")
  rm -f "$log"
  if [ -n "$skipped" ]; then
    echo "== Skipped in $dir, and why:"
    while IFS= read -r name; do echo "  $name: $(skip_reason "$dir" "$name")"; done <<<"$skipped"
    if [ "${DETOKEN_NO_SKIPS:-0}" = 1 ]; then
      echo "FAIL: DETOKEN_NO_SKIPS=1, and tests were skipped" >&2
      status=1
    fi
  fi
  return "$status"
}

echo "== Release"
cmake --preset release > /dev/null
cmake --build build -j "$jobs"
run_ctest build -j "$jobs"

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan > /dev/null
cmake --build build-asan -j "$jobs"
run_ctest build-asan -j "$jobs"

echo "== ThreadSanitizer"
cmake --preset tsan > /dev/null
cmake --build build-tsan -j "$jobs" --target unit_tests cli_tests
# The concurrency tests, the block reader's cancel, and the command at -j 8:
# its corpora, its inputs opened once, and a failed write while reading.
run_ctest build-tsan -j "$jobs" -R '^(Concurrency|BlockReader)\.|^Command\.(EqualsTheLineOperationsOnTheCorporaAtAnyThreadCount|ReadsEachInputOnceWhateverItIs|AFailedWriteEndsTheRunAtOnceThoughTheInputStaysOpen)$'

# The threaded Python calls, with the module built under the sanitizer and
# its runtime preloaded into the interpreter.
cmake --build build-tsan -j "$jobs" --target detoken_python detoken batch_detoken
run_ctest build-tsan -R '^python_tests$'

echo "== Fuzzing, ${fuzz_seconds} s per harness"
cmake --preset fuzz > /dev/null
cmake --build build-fuzz -j "$jobs"
bash fuzz/run_fuzzers.sh build-fuzz "$fuzz_seconds"
