#!/usr/bin/env bash
# GNU parallel over the detoken command, as the README shows it: --pipe cuts
# the input into blocks at line ends and -k keeps their output in input
# order, so the result must be one run's, byte for byte, in both languages;
# also through -S with the local host.
#   parallel_test.sh DETOKEN CORPORA
set -euo pipefail
detoken=$1
corpora=$2
command -v parallel > /dev/null || { echo "GNU parallel is not installed: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for lang in zh en; do
  for copy in 1 2 3 4; do cat "$corpora/$lang.tok"; done > "$work/in.tok"
  "$detoken" -l "$lang" < "$work/in.tok" > "$work/one.txt"
  for hosts in "" "-S :"; do
    # shellcheck disable=SC2086
    parallel --will-cite --pipe --block 1M -k --joblog "$work/jobs" $hosts \
      "$detoken" -l "$lang" < "$work/in.tok" > "$work/many.txt"
    jobs=$(($(wc -l < "$work/jobs") - 1))
    [ "$jobs" -ge 3 ] || { echo "$lang ${hosts:-local}: only $jobs jobs" >&2; exit 1; }
    cmp "$work/one.txt" "$work/many.txt" ||
      { echo "$lang ${hosts:-local}: parallel output differs from one run" >&2; exit 1; }
    echo "$lang ${hosts:-local}: $jobs jobs, same bytes as one run ($(wc -c < "$work/one.txt") bytes)"
  done
done
