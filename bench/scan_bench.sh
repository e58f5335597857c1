#!/usr/bin/env bash
# Times whole runs of corvane-scan (not run in CI):
#   (a) one table-heavy package of about 1 GiB, against cat of the same file;
#   (b) 2,000 packages of about 1 MiB in nested directories, -j 1 against the default.
# Both from the page cache: every command runs once to warm it, then the best of three runs
# counts. Peak memory comes from /usr/bin/time (Debian package "time").
#
#   bench/scan_bench.sh [BUILD_DIR] [CORPUS_DIR]
# BUILD_DIR defaults to build/release; CORPUS_DIR, which must lie outside the repository, to
# /tmp/corvane-scan-bench. The corpus is written once and reused.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build/release}" && pwd)
corpus=${2:-${TMPDIR:-/tmp}/corvane-scan-bench}
scan=$build/scan/corvane-scan
make_corpus=$build/bench/make_scan_corpus

[ -x /usr/bin/time ] || { echo "needs /usr/bin/time: apt-get install time" >&2; exit 1; }
[ -x "$scan" ] && [ -x "$make_corpus" ] || { echo "build first: cmake --workflow --preset release" >&2; exit 1; }
mkdir -p "$corpus"
corpus=$(cd "$corpus" && pwd)
case "$corpus/" in "$repo"/*) echo "the corpus must lie outside the repository" >&2; exit 1 ;; esac

big=$corpus/big.u
tree=$corpus/tree
[ -f "$big" ] || { echo "writing $big"; "$make_corpus" big "$big"; }
[ -d "$tree" ] || { echo "writing $tree"; "$make_corpus" tree "$tree.part" 2000 && mv "$tree.part" "$tree"; }

# Prints "SECONDS PEAK_KIB" for the best of three runs of the command, after one to warm up.
measure() {
    "$@" > /dev/null
    local best="" best_kib=0
    for _ in 1 2 3; do
        local start end seconds
        start=$(date +%s%N)
        /usr/bin/time -f %M -o "$corpus/peak" "$@" > /dev/null || [ $? -eq 1 ]
        end=$(date +%s%N)
        seconds=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }')
        if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$seconds
            best_kib=$(tail -n 1 "$corpus/peak")
        fi
    done
    echo "$best $best_kib"
}

verdict() { awk -v ok="$1" 'BEGIN { print (ok ? "met" : "NOT met") }'; }

cores=$(nproc)
echo "corvane-scan benchmark on $cores processors (load average $(cut -d" " -f1-3 /proc/loadavg)), corpus in $corpus"
echo "  (a) $(du -h "$big" | cut -f1) package; (b) $(find "$tree" -type f | wc -l) files, $(du -sh "$tree" | cut -f1)"

read -r cat_s cat_kib < <(measure cat "$big")
read -r big_s big_kib < <(measure "$scan" "$big")
ratio=$(awk -v a="$big_s" -v b="$cat_s" 'BEGIN { printf "%.2f", a / b }')
echo "(a) cat: ${cat_s} s; corvane-scan: ${big_s} s, peak $((big_kib / 1024)) MiB;" \
     "${ratio} x cat (target: 5 x at most, $(verdict "$(awk -v r="$ratio" 'BEGIN { print (r <= 5) }')"))"

read -r one_s one_kib < <(measure "$scan" -q -j 1 "$tree")
read -r all_s all_kib < <(measure "$scan" -q "$tree")
speedup=$(awk -v a="$one_s" -v b="$all_s" 'BEGIN { printf "%.2f", a / b }')
wanted=$(awk -v n="$cores" 'BEGIN { printf "%.1f", 0.7 * n }')
echo "(b) -j 1: ${one_s} s, peak $((one_kib / 1024)) MiB (target: under 16 MiB," \
     "$(verdict "$((one_kib < 16384))"));" \
     "default (-j $cores): ${all_s} s, peak $((all_kib / 1024)) MiB"
# What the machine gives at most right now: independent -j 1 processes, one per directory of 20
# files, as many at once as there are processors. On an idle machine it is close to nproc times
# -j 1; on a busy one it shows how much of the shortfall is the machine's.
read -r free_s _ < <(measure sh -c 'find "$1" -mindepth 2 -maxdepth 2 -type d | xargs -P "$2" -n 1 "$3" -q -j 1' \
                             sh "$tree" "$cores" "$scan")
echo "    reference: independent -j 1 processes, $cores at once: ${free_s} s" \
     "($(awk -v a="$one_s" -v b="$free_s" 'BEGIN { printf "%.2f", a / b }') x -j 1)"
if [ "$cores" -ge 4 ]; then
    echo "    speedup ${speedup} x (target: ${wanted} x at least," \
         "$(verdict "$(awk -v s="$speedup" -v w="$wanted" 'BEGIN { print (s >= w) }')"))"
else
    echo "    speedup ${speedup} x (no target below 4 processors)"
fi
