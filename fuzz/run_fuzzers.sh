#!/usr/bin/env bash
# Runs every harness for a bounded time on a copy of its seed corpus; any
# crash, sanitizer report or violated property fails the run. What a harness
# finds (the input, whole) is kept in FINDINGS_DIR, which outlives the run.
#   fuzz/run_fuzzers.sh BUILD_DIR [SECONDS_EACH] [FINDINGS_DIR]
# FINDINGS_DIR defaults to BUILD_DIR/fuzz-findings.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
seconds=${2:-30}
findings=${3:-$build/fuzz-findings}
mkdir -p "$findings"
findings=$(cd "$findings" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
passed=0
failed=0
harnesses=(chinese_line chinese_mixed english_line english_original language_line replace parameters dictionary text_utilities subword ranges)
# Harnesses run side by side, half as many as there are cores (one at least).
at_once=$(( $(nproc) / 2 ))
[ "$at_once" -ge 1 ] || at_once=1
run_one() {
  local harness=$1
  mkdir -p "$work/$harness" "$findings/$harness"
  cp "$here/corpus/$harness/"* "$work/$harness/"
  if "$build/fuzz/fuzz_$harness" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
      -artifact_prefix="$findings/$harness/" "$work/$harness" > "$work/$harness.log" 2>&1; then
    echo 0 > "$work/$harness.status"
  else
    echo 1 > "$work/$harness.status"
  fi
}
running=0
for harness in "${harnesses[@]}"; do
  run_one "$harness" &
  running=$((running + 1))
  if [ "$running" -ge "$at_once" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait
for harness in "${harnesses[@]}"; do
  if [ "$(cat "$work/$harness.status")" = 0 ]; then
    echo "fuzz_$harness: $(grep -Eo 'Done [0-9]+ runs' "$work/$harness.log" | tail -n 1), no finding"
    passed=$((passed + 1))
  else
    echo "fuzz_$harness: FINDING" >&2
    cp "$work/$harness.log" "$findings/$harness/fuzz.log"
    tail -n 40 "$work/$harness.log" >&2
    for artifact in "$findings/$harness"/crash-* "$findings/$harness"/leak-* \
        "$findings/$harness"/timeout-* "$findings/$harness"/oom-*; do
      [ -e "$artifact" ] && { echo "kept: $artifact" >&2; od -c "$artifact" | head -n 20 >&2; }
    done
    echo "replay: $build/fuzz/fuzz_$harness FILE; the whole log is in $findings/$harness/fuzz.log" >&2
    status=1
    failed=$((failed + 1))
  fi
done
echo "fuzzing: $passed passed, $failed failed"
[ $failed -eq 0 ] || echo "findings kept in $findings" >&2
exit $status
