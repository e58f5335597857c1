#!/usr/bin/env bash
# Times whole runs of corvane-scan -q -j 1 over zips of small packages (not run in CI): zips of
# 1,000, 2,000 and 4,000 entries that all fail to inflate, and a sound zip of 4,000, for this
# build and, when given, an earlier corvane-scan, in the same run. Each command runs once to
# warm the page cache, then the best of three counts; peak memory comes from /usr/bin/time
# (Debian package "time").
#
#   bench/archive_bench.sh [BUILD_DIR] [EARLIER_SCAN]
# BUILD_DIR defaults to build/release (its tests build make_damaged_archives, which writes the
# zips into a temporary directory).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build/release}" && pwd)
scan=$build/scan/corvane-scan
earlier_scan=${2:-}
make_zips=$build/tests/scan/make_damaged_archives

[ -x /usr/bin/time ] || { echo "needs /usr/bin/time: apt-get install time" >&2; exit 1; }
[ -x "$scan" ] && [ -x "$make_zips" ] || { echo "build first: cmake --workflow --preset release" >&2; exit 1; }
[ -z "$earlier_scan" ] || [ -x "$earlier_scan" ] || { echo "not a program: $earlier_scan" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for count in 1000 2000 4000; do "$make_zips" --failing-zip "$work/failing$count.zip" "$count"; done
"$make_zips" --sound-zip "$work/sound4000.zip" 4000

# The best of three runs: seconds and peak KiB.
best_of_three() {
    local best="" memory=""
    "$@" >/dev/null 2>&1 || true
    for _ in 1 2 3; do
        /usr/bin/time -o "$work/time" -f '%e %M' "$@" >/dev/null 2>&1 || true
        read -r seconds kib < <(tail -1 "$work/time")
        if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$seconds memory=$kib; fi
    done
    echo "$best s, $memory KiB"
}

for zip in failing1000 failing2000 failing4000 sound4000; do
    printf '%-12s this build: %s\n' "$zip" "$(best_of_three "$scan" -q -j 1 "$work/$zip.zip")"
    [ -z "$earlier_scan" ] || printf '%-12s earlier:    %s\n' "$zip" "$(best_of_three "$earlier_scan" -q -j 1 "$work/$zip.zip")"
done
