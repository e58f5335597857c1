#!/usr/bin/env bash
# Times the name filters against long hostile names (not run in CI): the glob bench built from
# this tree's filter and from an earlier commit's, case by case in the same run, each run of the
# earlier one cut off after LIMIT seconds (shown as ">LIMIT").
#
#   bench/glob_bench.sh [EARLIER_COMMIT] [LIMIT]
# EARLIER_COMMIT defaults to 7252e64, LIMIT to 120. Needs the release build (the bench target)
# and a C++20 compiler as c++.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
earlier=${1:-7252e64}
limit=${2:-120}
now_bench=$repo/build/release/bench/corvane_glob_bench
[ -x "$now_bench" ] || { echo "build first: cmake --workflow --preset release" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scan"
for file in scan/name_filter.h scan/name_filter.cpp scan/archive_reader.h scan/archive_names.cpp; do
  git -C "$repo" show "$earlier:$file" > "$work/$file"
done
# The benchmark includes the headers where they are now.
mkdir -p "$work/scan/walk" "$work/scan/archives"
cp "$work/scan/name_filter.h" "$work/scan/walk/name_filter.h"
cp "$work/scan/archive_reader.h" "$work/scan/archives/archive_reader.h"
c++ -std=c++20 -O2 -DNDEBUG -I"$work" -o "$work/earlier_bench" "$repo/bench/glob_bench.cpp" \
  "$work/scan/name_filter.cpp" "$work/scan/archive_names.cpp"

run_earlier() {
  timeout "$limit" "$work/earlier_bench" "$@" || { [ $? -eq 124 ] && echo "$1 $2 >$limit"; }
}

printf '%-14s %8s  %-28s %s\n' case size "earlier ($earlier) s" "now s"
for shape_size in components-u:10000 components-u:20000 components-u:40000 stars-ab:20000 stars-ab:40000 \
                  stars-ab:80000 double-stars:10000 double-stars:20000 double-stars:40000; do
  shape=${shape_size%%:*}
  size=${shape_size##*:}
  before=$(run_earlier "$shape" "$size" | awk '{ print $3, $4 }')
  after=$("$now_bench" "$shape" "$size" | awk '{ print $3, $4 }')
  printf '%-14s %8s  %-28s %s\n' "$shape" "$size" "$before" "$after"
done
# A glob of 64 KiB (half of what one argument may hold) against a name as long as a zip entry's
# may be (64 KiB): now only, since the earlier filter takes hours.
"$now_bench" long-glob 65536
