#!/usr/bin/env bash
# Runs every harness for a bounded time on a copy of its seed corpus; any
# crash, sanitizer report or violated property fails the run.
#   fuzz/run_fuzzers.sh BUILD_DIR [SECONDS_EACH]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
seconds=${2:-30}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
passed=0
failed=0
for harness in chinese_line english_line replace parameters dictionary text_utilities; do
  mkdir -p "$work/$harness"
  cp "$here/corpus/$harness/"* "$work/$harness/"
  if "$build/fuzz/fuzz_$harness" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
      -artifact_prefix="$work/" "$work/$harness" > "$work/$harness.log" 2>&1; then
    echo "fuzz_$harness: $(grep -Eo 'Done [0-9]+ runs' "$work/$harness.log" | tail -n 1), no finding"
    passed=$((passed + 1))
  else
    echo "fuzz_$harness: FINDING" >&2
    tail -n 40 "$work/$harness.log" >&2
    for artifact in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
      [ -e "$artifact" ] && { echo "input ($artifact):" >&2; od -c "$artifact" | head -n 20 >&2; }
    done
    status=1
    failed=$((failed + 1))
  fi
done
echo "fuzzing: $passed passed, $failed failed"
exit $status
