#!/usr/bin/env bash
# Times whole runs of corvane-scan on the fourth generation's packages (not run in CI):
#   (a) a table-heavy cooked 4.27 package of about 1 GiB split from its .uexp, read by --deep,
#       against cat of both files;
#   (b) the same package unversioned, read by --deep with the search over every known layout,
#       against its reading as one layout (--engine-version=4.27).
# Nine rounds, each timing every command in turn, so that all meet the machine in the same
# state; the median of the rounds' ratios counts. All from the page cache, warmed first.
#
#   bench/fourth_bench.sh [BUILD_DIR] [CORPUS_DIR]
# BUILD_DIR defaults to build/release; CORPUS_DIR, outside the repository, to
# /tmp/corvane-fourth-bench. The packages are written once and reused.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build/release}" && pwd)
corpus=${2:-${TMPDIR:-/tmp}/corvane-fourth-bench}
scan=$build/scan/corvane-scan
make_package=$build/bench/make_fourth_package
[ -x "$scan" ] && [ -x "$make_package" ] || { echo "build first: cmake --workflow --preset release" >&2; exit 1; }
mkdir -p "$corpus"
corpus=$(cd "$corpus" && pwd)
case "$corpus/" in "$repo"/*) echo "the corpus must lie outside the repository" >&2; exit 1 ;; esac
[ -f "$corpus/unversioned.uexp" ] || { echo "writing $corpus"; "$make_package" "$corpus" 6000000 6000000 6000000; }

seconds() {
    local start end
    start=$(date +%s%N)
    "$@" > /dev/null || [ $? -eq 1 ]
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

cd "$corpus"
for warm in versioned unversioned; do cat "$warm.uasset" "$warm.uexp" > /dev/null; done
: > deep.ratios
: > search.ratios
for round in 1 2 3 4 5 6 7 8 9; do
    cat_s=$(seconds cat versioned.uasset versioned.uexp)
    deep_s=$(seconds "$scan" -q -j 1 --deep versioned.uasset)
    one_s=$(seconds "$scan" -q -j 1 --deep --engine-version=4.27 unversioned.uasset)
    search_s=$(seconds "$scan" -q -j 1 --deep unversioned.uasset)
    echo "round $round: cat $cat_s s, --deep $deep_s s; one layout $one_s s, search $search_s s"
    awk -v a="$deep_s" -v b="$cat_s" 'BEGIN { printf "%.2f\n", a / b }' >> deep.ratios
    awk -v a="$search_s" -v b="$one_s" 'BEGIN { printf "%.2f\n", a / b }' >> search.ratios
done
size=$(stat -c %s versioned.uasset)
echo "package: $size bytes and a .uexp of $(stat -c %s versioned.uexp)"
echo "--deep / cat: median $(median < deep.ratios) (target at most 3)"
echo "search / one layout: median $(median < search.ratios) (target at most 1.5)"
/usr/bin/time -f "peak memory of --deep: %M KiB" "$scan" -q -j 1 --deep versioned.uasset > /dev/null || true
