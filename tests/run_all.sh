#!/usr/bin/env bash
# Every test: the Release build's suite (unit, end to end, the detoken
# command, GNU parallel, the Python package and its pip install, packaging,
# valgrind), the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the concurrency tests and the command at -j 8
# under ThreadSanitizer, and a bounded fuzzing round of every harness.
#   tests/run_all.sh [FUZZ_SECONDS_EACH]      (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
fuzz_seconds=${1:-30}
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

echo "== Release"
cmake --preset release > /dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan > /dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== ThreadSanitizer"
cmake --preset tsan > /dev/null
cmake --build build-tsan -j "$jobs" --target unit_tests cli_tests
# The concurrency tests, the block reader's cancel, and the command at -j 8:
# its corpora, its inputs opened once, and a failed write while reading.
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R '^(Concurrency|BlockReader)\.|^Command\.(EqualsTheLineOperationsOnTheCorporaAtAnyThreadCount|ReadsEachInputOnceWhateverItIs|AFailedWriteEndsTheRunAtOnceThoughTheInputStaysOpen)$'

# The threaded Python calls, with the module built under the sanitizer and
# its runtime preloaded into the interpreter.
cmake --build build-tsan -j "$jobs" --target detoken_python detoken batch_detoken
ctest --test-dir build-tsan --output-on-failure -R '^python_tests$'

echo "== Fuzzing, ${fuzz_seconds} s per harness"
cmake --preset fuzz > /dev/null
cmake --build build-fuzz -j "$jobs"
bash fuzz/run_fuzzers.sh build-fuzz "$fuzz_seconds"
