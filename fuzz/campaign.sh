#!/usr/bin/env bash
# A fuzzing campaign of the package check, on demand.
#
#   fuzz/campaign.sh DURATION [WORK_DIRECTORY]
#
# DURATION is in seconds, or with a suffix m or h (30m, 2h). WORK_DIRECTORY (default
# build/fuzz/campaign) receives corpus/, findings/ and logs/; a corpus left there by an earlier
# campaign is fuzzed further. One libFuzzer job runs per processor (CORVANE_FUZZ_WORKERS to
# change that), inputs up to 1 MiB. Afterwards the corpus is merged down to the inputs that add
# coverage, the total number of executions is printed, and the merged corpus and the seeds are
# replayed through the uninstrumented check, which names the slowest input and fails over 50 ms.
# The large seeds (just under 1 MiB) take part in that replay only: fuzzing from them runs about a
# hundred times slower. Fuzzed inputs may still grow to 1 MiB.
# Exits non-zero when anything was found.
#
# Inside the fuzzing jobs, an input whose check takes more than CORVANE_FUZZ_SLOW_MS (default
# 250) milliseconds at best of five runs is a finding: the instrumented build runs the check about
# ten times slower than the program, so that bound stands for about 25 ms of the program's own.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ]; then
  echo "usage: $0 DURATION [WORK_DIRECTORY]" >&2
  exit 2
fi
case "$1" in
  *h) seconds=$(( ${1%h} * 3600 )) ;;
  *m) seconds=$(( ${1%m} * 60 )) ;;
  *) seconds=$(( $1 )) ;;
esac
work=$(realpath -m "${2:-build/fuzz/campaign}")
workers=${CORVANE_FUZZ_WORKERS:-$(nproc)}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
fuzzer=$PWD/build/fuzz/fuzz/corvane_fuzz_check
replay=$PWD/build/fuzz/fuzz/corvane_fuzz_replay
seeds=$PWD/build/fuzz/fuzz/seeds
large_seeds=$PWD/build/fuzz/fuzz/seeds-large

mkdir -p "$work/corpus" "$work/findings"
rm -rf "$work/logs"
mkdir -p "$work/logs"

echo "== fuzzing for ${seconds}s with $workers jobs; logs in $work/logs"
status=0
(cd "$work/logs" &&
  CORVANE_FUZZ_SLOW_MS=${CORVANE_FUZZ_SLOW_MS:-250} "$fuzzer" -jobs="$workers" -workers="$workers" \
    -max_total_time="$seconds" -max_len=1048576 -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$work/findings/" "$work/corpus" "$seeds" >/dev/null 2>&1) || status=$?

executions=$(cat "$work"/logs/fuzz-*.log | awk '/^stat::number_of_executed_units:/ { sum += $2 } END { print sum + 0 }')
echo "== fuzz executions (all jobs): $executions"

echo "== merging the corpus"
rm -rf "$work/merged"
mkdir -p "$work/merged"
"$fuzzer" -merge=1 -max_len=1048576 -rss_limit_mb=2048 -timeout=10 "$work/merged" "$work/corpus" "$seeds" \
  >"$work/logs/merge.log" 2>&1 || status=1
rm -rf "$work/corpus"
mv "$work/merged" "$work/corpus"
echo "== merged corpus: $(find "$work/corpus" -type f | wc -l) inputs"

echo "== replaying the corpus and the seeds through the uninstrumented check"
"$replay" --bound-ms=50 "$work/corpus" "$seeds" "$large_seeds" || status=1

findings=$(find "$work/findings" -type f | wc -l)
if [ "$findings" -ne 0 ] || [ "$status" -ne 0 ]; then
  echo "== FOUND: $findings input(s) in $work/findings (exit status $status); see $work/logs" >&2
  for finding in "$work"/findings/*; do
    [ -f "$finding" ] || continue
    echo "-- $finding ($(stat -c %s "$finding") bytes), first bytes:" >&2
    head -c 256 "$finding" | od -A x -t x1 -v >&2
  done
  grep -h -A3 -E '==== corvane fuzz|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error' \
    "$work"/logs/fuzz-*.log >&2 || true
  exit 1
fi
echo "== nothing found"
