#!/usr/bin/env bash
# Checks that a plug-in library exports exactly the public interface: the
# entry points, LIB_INFO and the class operations, one line per symbol
# (overloads repeat), and that the entry points keep their C names.
#   exported_symbols.sh LIBRARY EXPECTED
set -euo pipefail
# grep that reads its whole input: with pipefail, grep -q quitting at the
# first match can make the writer die of SIGPIPE and fail the pipeline.
grep_all() { grep "$@" >/dev/null; }
library=$1
expected=$2
actual=$(nm -D --defined-only -C "$library" |
  awk '{ $1 = ""; $2 = ""; sub(/^ +/, ""); sub(/\(.*/, ""); print }' | LC_ALL=C sort)
if ! diff <(LC_ALL=C sort "$expected") <(printf '%s\n' "$actual"); then
  echo "exported symbols of $library differ from $expected (< expected, > exported)" >&2
  exit 1
fi
for name in __init __do_job __reload __destroy LIB_INFO; do
  nm -D --defined-only "$library" | awk '{ print $3 }' | grep_all -x "$name" ||
    { echo "$name is not exported under its C name" >&2; exit 1; }
done
echo "exports of $library: $(printf '%s\n' "$actual" | wc -l) symbols, as expected"
