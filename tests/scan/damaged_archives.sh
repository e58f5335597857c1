#!/usr/bin/env bash
# Robustness of corvane-scan over damaged archives: writes COUNT of them (make_damaged_archives)
# and scans each one alone, alternately with -j 1 and with -j 4 --deep --format=json. Every run
# must end on its own within the time allowed, with status 0, 1 or 2, a summary as its last
# line, and no report of a sanitizer (meant for the asan preset's build). Prints the counts.
#
#   damaged_archives.sh CORVANE_SCAN MAKE_DAMAGED_ARCHIVES COUNT [SEED]
set -euo pipefail

scan=$(realpath "$1")
make_damaged=$(realpath "$2")
count=$3
seed=${4:-1}
seconds_allowed=60

work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-damaged.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$make_damaged" "$work/archives" "$count" "$seed"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

# One archive: prints "STATUS NAME" and its verdict (ok or the fault found).
scan_one() {
    local file=$1 index name status=0 options=(-j 1)
    name=$(basename "$file")
    index=$((10#${name%%_*}))
    [ $((index % 2)) -eq 0 ] || options=(-j 4 --deep --format=json)
    timeout -k 5 "$seconds_allowed" "$scan" "${options[@]}" "$file" > "$file.out" 2> "$file.err" || status=$?
    local fault=ok
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        fault=hang
    elif grep -q -E 'Sanitizer|runtime error:' "$file.err"; then
        fault=sanitizer
    elif [ "$status" -gt 2 ]; then
        fault=crash
    elif ! tail -n 1 "$file.out" | grep -q -E 'files? checked|"summary"'; then
        fault=no-summary
    fi
    echo "$status $fault $name"
}
export -f scan_one
export scan seconds_allowed

find "$work/archives" -type f ! -name '*.out' ! -name '*.err' -print0 |
    xargs -0 -n 1 -P "$(nproc)" bash -c 'scan_one "$1"' _ > "$work/results"

echo "$(wc -l < "$work/results") damaged archives scanned ($count written, seed $seed)"
# Counts of each value, on one line: "a 12, b 7".
tally() { sort | uniq -c | awk '{ printf "%s%s %s", (NR > 1 ? ", " : ""), $2, $1 } END { print "" }'; }
echo "by exit status: $(awk '{ print $1 }' "$work/results" | tally)"
# The names are NNNNN_ARCHIVE_DAMAGE.SUFFIX.
echo "by archive: $(awk '{ split($3, part, "_"); print part[2] }' "$work/results" | tally)"
echo "by damage: $(awk '{ split($3, part, "_"); sub(/\..*$/, "", part[3]); print part[3] }' "$work/results" | tally)"
verdicts=$(cat "$work"/archives/*.out | grep -c -E ': I/O Error: |"verdict":"io-error"' || true)
echo "I/O Error verdicts among them: $verdicts"
faults=$(awk '$2 != "ok"' "$work/results")
if [ -n "$faults" ]; then
    echo "faults:"
    echo "$faults"
    while read -r _ _ name; do
        echo "== $name"
        head -n 40 "$work/archives/$name.err"
    done <<< "$faults"
    trap - EXIT
    echo "kept in $work"
    exit 1
fi
echo "no sanitizer report, no hang, no crash"
