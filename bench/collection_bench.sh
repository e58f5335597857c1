#!/usr/bin/env bash
# Times corvane-scan on a collection shaped like a game install and its downloads (not run in CI):
#   (a) 3,000 loose packages of 20 KiB to 50 MiB, tables 3 % of their bytes: corvane-scan at the
#       default -j, against cat of every file and against -j 1;
#   (b) a zip of about 1 GiB of such packages: corvane-scan, against unzip -p and bsdtar -xOf
#       writing every entry to /dev/null.
# Everything from the page cache: each command runs once to warm it, then the best of three
# runs counts. Peak memory comes from /usr/bin/time (Debian package "time").
#
#   bench/collection_bench.sh [BUILD_DIR] [CORPUS_DIR]
# BUILD_DIR defaults to build/release; CORPUS_DIR, which must lie outside the repository, to
# /tmp/corvane-collection-bench. The collection (about 4 GiB) and the zip are written once and
# reused.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build/release}" && pwd)
corpus=${2:-${TMPDIR:-/tmp}/corvane-collection-bench}
scan=$build/scan/corvane-scan
make_corpus=$build/bench/make_scan_corpus

for tool in /usr/bin/time zip unzip bsdtar; do
    command -v "$tool" > /dev/null || { echo "needs $tool: scripts/install-deps bench" >&2; exit 1; }
done
[ -x "$scan" ] && [ -x "$make_corpus" ] || { echo "build first: cmake --workflow --preset release" >&2; exit 1; }
mkdir -p "$corpus"
corpus=$(cd "$corpus" && pwd)
case "$corpus/" in "$repo"/*) echo "the corpus must lie outside the repository" >&2; exit 1 ;; esac

collection=$corpus/collection
archive=$corpus/packages.zip
if [ ! -d "$collection" ]; then
    echo "writing $collection"
    "$make_corpus" collection "$collection.part" 3000 && mv "$collection.part" "$collection"
fi
if [ ! -f "$archive" ]; then
    # Packages of the collection, in its order, until about 1.5 GiB: a zip of about 1 GiB.
    echo "writing $archive"
    (cd "$collection" && find . -type f -printf '%s %P\n' | sort -k2 |
        awk -v limit=$((3 * 512 * 1024 * 1024)) '{ if (total >= limit) exit; total += $1; print $2 }' |
        zip -q "$archive.part" -@) && mv "$archive.part" "$archive"
fi

. "$repo/bench/whole_runs.sh"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

cores=$(nproc)
files=$(find "$collection" -type f | wc -l)
entries=$(unzip -Z1 "$archive" | wc -l)
inflated=$(unzip -Zt "$archive" | awk '{ print $3 }')
echo "corvane-scan collection benchmark on $cores processors (load average $(cut -d" " -f1-3 /proc/loadavg))"
echo "  (a) $files packages, $(du -sh "$collection" | cut -f1) in $collection"
echo "  (b) $(du -h "$archive" | cut -f1) zip of $entries packages, $((inflated / 1024 / 1024)) MiB inflated"

read -r cat_s _ < <(measure sh -c 'find "$1" -type f -exec cat {} + > /dev/null' sh "$collection")
read -r all_s all_kib < <(measure "$scan" -q "$collection")
read -r one_s one_kib < <(measure "$scan" -q -j 1 "$collection")
echo "(a) cat of every file: ${cat_s} s"
echo "    corvane-scan (-j $cores): ${all_s} s, peak $((all_kib / 1024)) MiB; $(ratio "$all_s" "$cat_s") x cat" \
     "(target: less than cat, $(verdict "$(awk -v a="$all_s" -v b="$cat_s" 'BEGIN { print (a < b) }')"))"
echo "    corvane-scan -j 1: ${one_s} s, peak $((one_kib / 1024)) MiB; the default is $(ratio "$one_s" "$all_s") x as fast"

read -r unzip_s _ < <(measure sh -c 'unzip -p "$1" > /dev/null' sh "$archive")
read -r bsdtar_s _ < <(measure sh -c 'bsdtar -xOf "$1" > /dev/null' sh "$archive")
read -r zip_s zip_kib < <(measure "$scan" -q "$archive")
read -r zip_one_s zip_one_kib < <(measure "$scan" -q -j 1 "$archive")
echo "(b) unzip -p: ${unzip_s} s; bsdtar -xOf: ${bsdtar_s} s"
echo "    corvane-scan (-j $cores): ${zip_s} s, peak $((zip_kib / 1024)) MiB; $(ratio "$zip_s" "$unzip_s") x unzip -p" \
     "(target: 1.5 x at most, $(verdict "$(awk -v a="$zip_s" -v b="$unzip_s" 'BEGIN { print (a <= 1.5 * b) }')"))"
echo "    corvane-scan -j 1: ${zip_one_s} s, peak $((zip_one_kib / 1024)) MiB; $(ratio "$zip_one_s" "$unzip_s") x unzip -p"
