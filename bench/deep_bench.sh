#!/usr/bin/env bash
# Times corvane-scan -q -j 1 with and without --deep on table-heavy packages (not run in CI): in
# each of ROUNDS rounds the default run and the --deep run of each build given, one after the
# other, so that every run meets the machine in the same state; prints the medians and the
# ratio of --deep to the default run for each build and package.
#
#   bench/deep_bench.sh ROUNDS PACKAGE... -- SCAN...
#
# The packages are those of the check benchmark (corvane_check_bench writes table-heavy.u and
# table-heavy-sound.u into CORVANE_BENCH_DIR) or make_scan_corpus big; all from the page cache.
set -euo pipefail

rounds=$1
shift
packages=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do packages+=("$1"); shift; done
[ $# -gt 1 ] || { echo "usage: $0 ROUNDS PACKAGE... -- SCAN..." >&2; exit 2; }
shift
scans=("$@")

milliseconds() {
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null || [ $? -eq 1 ]
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

for package in "${packages[@]}"; do
  cat "$package" > /dev/null
  declare -A times=()
  for _ in $(seq "$rounds"); do
    for s in "${!scans[@]}"; do
      times[$s,default]+=" $(milliseconds "${scans[$s]}" -q -j 1 "$package")"
      times[$s,deep]+=" $(milliseconds "${scans[$s]}" -q -j 1 --deep "$package")"
    done
  done
  for s in "${!scans[@]}"; do
    # shellcheck disable=SC2086 # the times are words on purpose
    default=$(median ${times[$s,default]})
    # shellcheck disable=SC2086
    deep=$(median ${times[$s,deep]})
    echo "$(basename "$package") ${scans[$s]}: default $default ms, --deep $deep ms," \
         "ratio $(awk -v d="$deep" -v n="$default" 'BEGIN { printf "%.2f", d / n }')"
  done
  unset times
done
