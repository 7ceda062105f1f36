#!/usr/bin/env bash
# GNU parallel over the detoken command, as the README shows it: --pipe cuts
# the input into blocks at line ends and -k keeps their output in input
# order, so the result must be one run's, byte for byte, in both languages
# and in one without rules of its own; also through -S with the local host.
# Each block is a run of its own, so -q, as the README passes it, must keep
# standard error empty; without it each block says its note, and the note
# says how to silence it.
#   parallel_test.sh DETOKEN CORPORA
# Exits 77 (skipped), saying why, without GNU parallel or the corpora.
set -euo pipefail
detoken=$1
corpora=${DETOKEN_CORPORA:-$2}
command -v parallel > /dev/null || { echo "skipped: GNU parallel is not installed (apt-get install parallel)"; exit 77; }
for lang in zh en; do
  [ -f "$corpora/$lang.tok" ] ||
    { echo "skipped: corpus file $corpora/$lang.tok not found; set DETOKEN_CORPORA (README, Set-up)"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for lang in zh en xx; do
  corpus=$lang
  [ "$lang" = xx ] && corpus=en
  for copy in 1 2 3 4; do cat "$corpora/$corpus.tok"; done > "$work/in.tok"
  "$detoken" -q -l "$lang" < "$work/in.tok" > "$work/one.txt"
  for hosts in "" "-S :"; do
    # shellcheck disable=SC2086
    parallel --will-cite --pipe --block 1M -k --joblog "$work/jobs" $hosts \
      "$detoken" -q -l "$lang" < "$work/in.tok" > "$work/many.txt" 2> "$work/err"
    jobs=$(($(wc -l < "$work/jobs") - 1))
    [ "$jobs" -ge 3 ] || { echo "$lang ${hosts:-local}: only $jobs jobs" >&2; exit 1; }
    cmp "$work/one.txt" "$work/many.txt" ||
      { echo "$lang ${hosts:-local}: parallel output differs from one run" >&2; exit 1; }
    [ ! -s "$work/err" ] || { echo "$lang ${hosts:-local}: -q, yet standard error holds:" >&2; cat "$work/err" >&2; exit 1; }
    echo "$lang ${hosts:-local}: $jobs jobs, same bytes as one run ($(wc -c < "$work/one.txt") bytes)"
  done
done
note="detoken: NOTE: no rules of its own for language 'xx'; the rules most languages share apply; -q silences notes"
parallel --will-cite --pipe --block 1M -k --joblog "$work/jobs" "$detoken" -l xx < "$work/in.tok" > /dev/null 2> "$work/err"
jobs=$(($(wc -l < "$work/jobs") - 1))
[ "$(sort -u "$work/err")" = "$note" ] && [ "$(wc -l < "$work/err")" -eq "$jobs" ] ||
  { echo "without -q, the notes of $jobs jobs:" >&2; cat "$work/err" >&2; exit 1; }
echo "without -q: the note once for each of $jobs jobs, saying how to silence it"
