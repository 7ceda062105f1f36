#!/usr/bin/env bash
# Runs detoken_test and the batch example on bad inputs and prints, for each,
# the exit status and the last line written to standard error, as a Markdown
# table (the table in TESTING.md comes from this script).
#   tests/cli/bad_inputs.sh [BUILD_DIR]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
driver=$build/detoken_test
batch=$build/examples/batch_detoken
shim=$build/tests/libread_error_shim.so
work=$(mktemp -d)
trap 'chmod -R u+rwx "$work"; rm -rf "$work"' EXIT
cd "$work"
cp "$root/conf/punct.dict" punct.dict
printf '他 说 , " 好 . "\n' > test.tok
conf() { printf '<param="Punct-Mapping-Dict" value="%s" />\n<param="system-log" value="%s" />\n' "$1" "$2"; }
conf punct.dict job.log > good.conf

row_with() {  # row_with CASE PATTERN COMMAND...: the first line on standard error matching PATTERN
  local name=$1 pattern=$2
  shift 2
  "$@" > out.txt 2> err.txt
  local status=$?
  local line
  line=$(tr '\r' '\n' < err.txt | grep -a -m 1 -- "$pattern" | sed 's/|/\\|/g')
  printf '| %s | %s | `%s` |\n' "$name" "$status" "$line"
}

row() {  # row CASE COMMAND...: one table row
  local name=$1
  shift
  "$@" > out.txt 2> err.txt
  local status=$?
  local last
  last=$(tr '\r' '\n' < err.txt | grep -av '^$' | tail -n 1 | sed 's/|/\\|/g')
  printf '| %s | %s | `%s` |\n' "$name" "$status" "$last"
}

echo '| case | exit status | last line on standard error |'
echo '|---|---|---|'
row "parameter file missing" "$driver" missing.conf test.tok out
mkdir confdir
row "parameter file is a directory" "$driver" confdir test.tok out
printf 'x' > unreadable.conf && chmod 000 unreadable.conf
row "parameter file unreadable (mode 000; root reads it anyway)" "$driver" unreadable.conf test.tok out
conf missing.dict job.log > c1.conf
row "dictionary missing" "$driver" c1.conf test.tok out
conf confdir job.log > c2.conf
row "dictionary is a directory" "$driver" c2.conf test.tok out
conf punct.dict no/such/dir/job.log > c3.conf
row "log directory missing" "$driver" c3.conf test.tok out
conf punct.dict confdir > c4.conf
row "log path is a directory" "$driver" c4.conf test.tok out
row "test file missing" "$driver" good.conf missing.tok out
row "test file is a directory" "$driver" good.conf confdir out
row "output on /dev/full" "$driver" good.conf test.tok /dev/full
printf ',\tA\n.\tB\tC\tD\n' > fields.dict
conf fields.dict job.log > c5.conf
row "dictionary lines of 2 and 4 fields (skipped; marks dropped)" "$driver" c5.conf test.tok out
echo "  -> output: $(cat out)" >&2
printf 'a \xff\xfe , \xc3 b\n' > utf8.tok
row "invalid UTF-8 (bytes pass through)" "$driver" good.conf utf8.tok out
echo "  -> output: $(od -An -c out | tr -s ' ')" >&2
printf 'a , b\0 , c\n' > nul.tok
row "NUL byte, detoken_test (line cut at the NUL)" "$driver" good.conf nul.tok out
echo "  -> output: $(od -An -c out | tr -s ' ')" >&2
row "NUL byte, batch (kept as a byte)" "$batch" -lang zh -input nul.tok -output nul.out -dict punct.dict
echo "  -> output: $(od -An -c nul.out | tr -s ' ')" >&2
printf 'a , b\rc , d\r' > cr.tok
row "CR-only line ends (one line; CRs removed)" "$batch" -lang zh -input cr.tok -output cr.out -dict punct.dict
echo "  -> output: $(od -An -c cr.out | tr -s ' ')" >&2
head -c 100000000 /dev/zero | tr '\0' 'a' > long.tok && printf ' , b\n' >> long.tok
/usr/bin/time -o time.txt -f '%M' "$batch" -lang zh -input long.tok -output long.out -dict punct.dict 2> /dev/null
printf '| %s | %s | `%s` |\n' "100 MB line, batch" "$?" "peak RSS $(( $(cat time.txt) / 1024 )) MB, output $(stat -c %s long.out) bytes"
row "batch input missing" "$batch" -input missing.tok
row "batch input is a directory" "$batch" -input confdir
row "batch output on /dev/full" "$batch" -input test.tok -output /dev/full
ln test.tok hard.tok && ln -s test.tok soft.tok
row "batch output = input (same path)" "$batch" -input test.tok -output test.tok
row "batch output = input (hard link)" "$batch" -input test.tok -output hard.tok
row "batch output = input (symbolic link)" "$batch" -input test.tok -output soft.tok
echo "  -> input afterwards: $(cat test.tok)" >&2
printf 'a , b\nc , d\ne , f\n' > three.tok
row "detoken_test output = test file (same path)" "$driver" good.conf three.tok three.tok
ln three.tok three-hard.tok && ln -s three.tok three-soft.tok
row "detoken_test output = test file (hard link)" "$driver" good.conf three.tok three-hard.tok
row "detoken_test output = test file (symbolic link)" "$driver" good.conf three.tok three-soft.tok
row "detoken_test output = parameter file" "$driver" good.conf three.tok good.conf
row "detoken_test output = dictionary" "$driver" good.conf three.tok punct.dict
row "detoken_test output = job log" "$driver" good.conf three.tok job.log
conf punct.dict three.tok > onto.conf
row "job log = test file" "$driver" onto.conf three.tok out
echo "  -> test file afterwards: $(tr '\n' '/' < three.tok)" >&2
eio() { env LD_PRELOAD="$shim" DETOKEN_FAIL_READ_PATH="$work/three.tok" DETOKEN_FAIL_READ_AFTER=10 "$@"; }
row "read error (EIO after 10 bytes), detoken_test" eio "$driver" good.conf three.tok out
echo "  -> output: $(cat out)" >&2
row "read error (EIO after 10 bytes), batch" eio "$batch" -lang zh -input three.tok -output eio.out -dict punct.dict
echo "  -> output: $(cat eio.out)" >&2
conf punct.dict /dev/full > full.conf
row_with "job log on /dev/full (every job runs; one message)" "job log" "$driver" full.conf three.tok out
echo "  -> output: $(tr '\n' '/' < out); messages: $(grep -c 'job log' err.txt)" >&2
mkfifo log.fifo
conf punct.dict log.fifo > fifo.conf
awk '{ for (i = 0; i < 700; i++) print }' three.tok > many.tok
row_with "job log a FIFO whose reader goes away" "job log" sh -c 'head -c 1 log.fifo > /dev/null & exec "$0" "$@"' "$driver" fifo.conf many.tok out
echo "  -> output lines: $(wc -l < out) of 2100" >&2
: > job.log
sh -c 'exec "$0" "$@" 2>&-' "$driver" good.conf three.tok out
printf '| %s | %s | `%s` |\n' "standard error closed" "$?" "(nothing) job log holds $(grep -c '^\[INPUT' job.log) records for 3 jobs"
row "/dev/zero as parameter file" "$driver" /dev/zero three.tok out
conf /dev/zero job.log > zero.conf
row "/dev/zero as dictionary" "$driver" zero.conf three.tok out
awk 'BEGIN { for (i = 0; i < 20000000; i++) printf "a\t" }' > fields.dict
conf fields.dict job.log > fields.conf
row "40 MB dictionary line of 20 million fields, under ulimit -v 131072" sh -c 'ulimit -v 131072; exec "$0" "$@"' "$driver" fields.conf three.tok out
printf ',\tA\0B\tC\n.\t。\t。\n' > nulform.dict
conf nulform.dict job.log > nulform.conf
row_with "NUL byte in a dictionary form" "NUL" "$driver" nulform.conf test.tok out
echo "  -> output: $(cat out)" >&2
printf 'a , b\n' > huge.tok && truncate -s 1G huge.tok && printf '\nc , d\n' >> huge.tok
row "1 GB line under ulimit -v 262144, detoken_test" sh -c 'ulimit -v 262144; exec "$0" "$@"' "$driver" good.conf huge.tok out
echo "  -> output: $(cat out)" >&2
row "1 GB line under ulimit -v 262144, batch" sh -c 'ulimit -v 262144; exec "$0" "$@"' "$batch" -lang zh -input huge.tok -output huge.out -dict punct.dict
echo "  -> output: $(cat huge.out)" >&2

# The detoken command.
detoken=$build/detoken
rm -f out.txt
mkfifo once.fifo
row "detoken: a named pipe written once, -j 8" sh -c '(printf "a , b\n" > once.fifo &); exec timeout 20 "$0" -j 8 once.fifo' "$detoken"
echo "  -> output: $(cat out.txt)" >&2
row "detoken -j 200 under ulimit -v 131072" sh -c 'ulimit -v 131072; exec "$0" "$@"' "$detoken" -j 200 test.tok
echo "  -> output: $(cat out.txt)" >&2
for i in $(seq 40000); do printf 'a , b c . d\n'; done > lines.tok
row "detoken -j 200 under ulimit -v 131072, 480 kB of input" sh -c 'ulimit -v 131072; exec "$0" "$@"' "$detoken" -j 200 lines.tok
for i in $(seq 50); do cat lines.tok; done > short.tok
row "detoken -j 200 under ulimit -v 131072, 24 MB of input" sh -c 'ulimit -v 131072; exec "$0" "$@"' "$detoken" -j 200 short.tok
row "detoken -d punct.dict -o punct.dict" "$detoken" -d punct.dict test.tok -o punct.dict
row "detoken -d punct.dict test.tok >> punct.dict" sh -c 'exec "$0" "$@" >> punct.dict' "$detoken" -d punct.dict test.tok
echo "  -> dictionary afterwards: $(wc -l < punct.dict) lines" >&2
row "detoken -d ''" "$detoken" -d '' test.tok
row "detoken -d /proc/self/mem (a read error)" "$detoken" -d /proc/self/mem test.tok
row "detoken -d /dev/null (no entries)" "$detoken" -d /dev/null test.tok
printf ', \357\274\214 \357\274\214\n' > spaced.dict
row "detoken -d spaced.dict (fields separated by spaces: no entries)" "$detoken" -d spaced.dict test.tok
{ printf '\357\273\277'; cat punct.dict; } > marked.dict
row "detoken -d marked.dict (a byte-order mark first)" "$detoken" -d marked.dict test.tok
echo "  -> output: $(cat out.txt)" >&2
row "detoken test.tok >&- (standard output closed)" sh -c 'exec "$0" "$@" >&-' "$detoken" test.tok
row "detoken <&- (standard input closed)" sh -c 'exec "$0" "$@" <&-' "$detoken" -o out.txt
head -c 300000 lines.tok > quiet.tok
row "detoken -j 8 > /dev/full, the input open and quiet after 300 kB" sh -c '{ cat quiet.tok; sleep 8; } | { /usr/bin/time -f %e -o time.txt "$0" -j 8 > /dev/full; }' "$detoken"
echo "  -> ended after $(tail -n 1 time.txt) s; the input stayed open 8 s" >&2
printf 'earlier run\n' > kept.txt
row "detoken -o kept.txt, read error (EIO after 10 bytes)" eio "$detoken" three.tok -o kept.txt
echo "  -> kept.txt afterwards: $(cat kept.txt); temporaries: $(ls -a | grep -c '^\.kept\.txt\.')" >&2
{ cat lines.tok; sleep 30; } | "$detoken" -o kept.txt 2> err.txt &
sleep 1
kill -TERM "$(pgrep -n -f "^$detoken -o kept.txt")"
wait $!
printf '| %s | %s | `%s` |\n' "SIGTERM while detoken -o kept.txt runs" "$?" "kept.txt afterwards: $(cat kept.txt); temporaries: $(ls -a | grep -c '^\.kept\.txt\.')"
# Twelve lines of 50 MB, then short lines: resident memory once they have passed.
for i in $(seq 12); do head -c 50000000 /dev/zero | tr '\0' 'a'; echo; done > long.tok
cat short.tok >> long.tok
for j in 1 8; do
  "$detoken" -j $j long.tok -o expected.txt
  { cat long.tok; sleep 30; } | "$detoken" -j $j > long.out &
  # All but the last block is written while the input stays open.
  while [ "$(stat -c %s long.out)" -lt $(( $(stat -c %s expected.txt) - 2000000 )) ]; do sleep 0.2; done
  sleep 1
  pid=$(pgrep -n -f "^$detoken -j $j\$")
  printf '| %s | %s | `%s` |\n' "12 lines of 50 MB, then short lines, -j $j" "-" \
    "resident $(awk '/VmRSS/ { print int($2 / 1024) }' /proc/$pid/status) MB once they have passed (peak $(awk '/VmHWM/ { print int($2 / 1024) }' /proc/$pid/status) MB)"
  kill "$pid"; wait
done
