#!/usr/bin/env bash
# Times whole runs of corvane-scan (not run in CI):
#   (a) one table-heavy package of about 1 GiB against cat of the same file: nine pairs, cat
#       then the scan, and the median of the pairs' ratios;
#   (b) 2,000 packages of about 1 MiB in nested directories, -j 1 against the default;
#   (c) 800 packages shaped like a game install (64 KiB to 4 MiB, names after the header,
#       imports and exports at the end): the bytes -j 1 reads, against the bytes of the
#       headers and tables, counted by the kernel (rchar of /proc/PID/io, children included).
# All from the page cache: every command runs once to warm it; in (b) and (c) the best of three
# runs counts. Peak memory comes from /usr/bin/time (Debian package "time").
#
#   bench/scan_bench.sh [BUILD_DIR] [CORPUS_DIR] [EARLIER_SCAN]
# BUILD_DIR defaults to build/release; CORPUS_DIR, which must lie outside the repository, to
# /tmp/corvane-scan-bench. The corpus is written once and reused. EARLIER_SCAN, a corvane-scan
# built from an earlier commit, is timed in (a) too: each of the nine rounds is a pair for this
# build and a pair for that one, so that before and after meet the machine in the same state.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build/release}" && pwd)
corpus=${2:-${TMPDIR:-/tmp}/corvane-scan-bench}
scan=$build/scan/corvane-scan
earlier_scan=${3:-}
make_corpus=$build/bench/make_scan_corpus

[ -x /usr/bin/time ] || { echo "needs /usr/bin/time: apt-get install time" >&2; exit 1; }
[ -x "$scan" ] && [ -x "$make_corpus" ] || { echo "build first: cmake --workflow --preset release" >&2; exit 1; }
[ -z "$earlier_scan" ] || [ -x "$earlier_scan" ] || { echo "not a program: $earlier_scan" >&2; exit 1; }
mkdir -p "$corpus"
corpus=$(cd "$corpus" && pwd)
case "$corpus/" in "$repo"/*) echo "the corpus must lie outside the repository" >&2; exit 1 ;; esac

big=$corpus/big.u
tree=$corpus/tree
install=$corpus/install
[ -f "$big" ] || { echo "writing $big"; "$make_corpus" big "$big"; }
[ -d "$tree" ] || { echo "writing $tree"; "$make_corpus" tree "$tree.part" 2000 && mv "$tree.part" "$tree"; }
[ -f "$install.figures" ] || echo "writing $install"
read -r install_files install_bytes table_bytes < <("$make_corpus" install "$install")

. "$repo/bench/whole_runs.sh"

now_ns() { date +%s%N; }

# Prints, for each program given, a line "RATIO CAT_SECONDS SCAN_SECONDS": the medians of nine
# pairs, cat of the file, then the program's check of it, one after the other, so that both meet
# the machine in the same state. Each of the nine rounds takes one pair for every program.
cat_pairs() {
    local file=$1
    shift
    local programs=("$@") round p
    local -a ratios cats scans
    cat "$file" > /dev/null
    for p in "${programs[@]}"; do "$p" -q -j 1 "$file" > /dev/null; done
    for round in 1 2 3 4 5 6 7 8 9; do
        for p in "${!programs[@]}"; do
            local start middle end
            start=$(now_ns)
            cat "$file" > /dev/null
            middle=$(now_ns)
            "${programs[p]}" -q -j 1 "$file" > /dev/null
            end=$(now_ns)
            cats+=("$p $((middle - start))")
            scans+=("$p $((end - middle))")
            ratios+=("$p $(awk -v s=$((end - middle)) -v c=$((middle - start)) 'BEGIN { printf "%.3f", s / c }')")
        done
    done
    # The median of the nine values of program P.
    median() { local P=$1; shift; printf '%s\n' "$@" | awk -v p="$P" '$1 == p { print $2 }' | sort -g | sed -n 5p; }
    seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
    for p in "${!programs[@]}"; do
        echo "$(median "$p" "${ratios[@]}") $(seconds "$(median "$p" "${cats[@]}")") $(seconds "$(median "$p" "${scans[@]}")")"
    done
}

# Prints the bytes that the command's read calls delivered (the shell's own few KiB included).
bytes_read() { sh -c '"$@" > /dev/null; sed -n "s/^rchar: //p" /proc/$$/io' sh "$@"; }

cores=$(nproc)
echo "corvane-scan benchmark on $cores processors (load average $(cut -d" " -f1-3 /proc/loadavg)), corpus in $corpus"
echo "  (a) $(du -h "$big" | cut -f1) package; (b) $(find "$tree" -type f | wc -l) files, $(du -sh "$tree" | cut -f1);" \
     "(c) $install_files files, $(du -sh "$install" | cut -f1)"

pairs=$(cat_pairs "$big" "$scan" ${earlier_scan:+"$earlier_scan"})
read -r ratio cat_s big_s < <(sed -n 1p <<< "$pairs")
/usr/bin/time -f %M -o "$corpus/peak" "$scan" -q -j 1 "$big" > /dev/null
big_kib=$(tail -n 1 "$corpus/peak")
echo "(a) median of 9 pairs: cat ${cat_s} s; corvane-scan -j 1 ${big_s} s, peak $((big_kib / 1024)) MiB;" \
     "${ratio} x cat (target: 5 x at most, $(verdict "$(awk -v r="$ratio" 'BEGIN { print (r <= 5) }')"))"
if [ -n "$earlier_scan" ]; then
    read -r earlier_ratio earlier_cat_s earlier_s < <(sed -n 2p <<< "$pairs")
    echo "    earlier build $earlier_scan, its pairs in the same rounds: cat ${earlier_cat_s} s;" \
         "${earlier_s} s, ${earlier_ratio} x cat"
fi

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

read -r install_s _ < <(measure "$scan" -q -j 1 "$install")
"$scan" -q -j 1 "$install" > /dev/null
read_bytes=$(bytes_read "$scan" -q -j 1 "$install")
per_table=$(awk -v r="$read_bytes" -v t="$table_bytes" 'BEGIN { printf "%.2f", r / t }')
echo "(c) $install_files files, $((install_bytes / 1048576)) MiB, headers and tables $((table_bytes / 1024)) KiB:" \
     "-j 1 reads $((read_bytes / 1024)) KiB in ${install_s} s, ${per_table} x the tables" \
     "(target: 2 x at most, $(verdict "$(awk -v r="$per_table" 'BEGIN { print (r <= 2) }')"))"
