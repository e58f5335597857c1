#!/usr/bin/env bash
# Times corvane-scan on third-generation packages (not run in CI):
#   (a) a sound table-heavy package of file version 868, about 1 GiB, read by
#       corvane-scan -q -j 1 --deep, against cat of the same file, and against the deep reading
#       of a first-generation package of the same entry counts;
#   (b) the same tables with 512 MiB of objects' data, zlib- and LZO-compressed in blocks of
#       128 KiB, and a package shaped as most are, 1 GiB of data behind 400,000 entries: corvane-scan
#       -q -j 1 --deep (with --max-entry-size=2G, as the images are up to 1.5 GiB, and
#       --max-memory=2G, which must not be below it) against a loop
#       that reads the file and only decodes the blocks with the same library (make_third_corpus
#       decode).
# Each round runs the commands one after another from the page cache, after a warm-up run of
# each; the medians of nine rounds' times and ratios count. Peak memory from /usr/bin/time.
#
#   bench/third_bench.sh [BUILD_DIR] [CORPUS_DIR]
# BUILD_DIR defaults to build/release; CORPUS_DIR, outside the repository, to
# /tmp/corvane-third-bench. The corpus is written once and reused.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build/release}" && pwd)
corpus=${2:-${TMPDIR:-/tmp}/corvane-third-bench}
scan=$build/scan/corvane-scan
make=$build/bench/make_third_corpus
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time: apt-get install time" >&2; exit 1; }
[ -x "$scan" ] && [ -x "$make" ] || { echo "build first: cmake --workflow --preset release" >&2; exit 1; }
mkdir -p "$corpus"
corpus=$(cd "$corpus" && pwd)
case "$corpus/" in "$repo"/*) echo "the corpus must lie outside the repository" >&2; exit 1 ;; esac

names=5000000 imports=10000000 exports=9000000
[ -f "$corpus/third.upk" ] || "$make" plain "$corpus/third.upk" $names $imports $exports
[ -f "$corpus/first.u" ] || "$make" first "$corpus/first.u" $names $imports $exports
for method in zlib lzo; do
  [ -f "$corpus/third-$method.upk" ] || "$make" $method "$corpus/third-$method.upk" $names $imports $exports 512
  [ -f "$corpus/data-$method.upk" ] || "$make" $method "$corpus/data-$method.upk" 100000 200000 200000 1024
done
compressed=(third-zlib third-lzo data-zlib data-lzo)

# Seconds of one run; the output is thrown away, a problem's exit status 1 is a run like any other.
seconds() {
  local start end
  start=$(date +%s%N)
  local status=0
  "$@" > /dev/null || status=$?
  [ "$status" -le 1 ] || { echo "failed ($status): $*" >&2; exit 1; }
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }'
}
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

deep=("$scan" -q -j 1 --deep --max-entry-size=2G --max-memory=2G)
for f in third.upk first.u "${compressed[@]/%/.upk}"; do "${deep[@]}" "$corpus/$f" > /dev/null || true; done
cat "$corpus/third.upk" > /dev/null

rounds=9
: > "$corpus/rounds"
for _ in $(seq $rounds); do
  c=$(seconds cat "$corpus/third.upk")
  t=$(seconds "${deep[@]}" "$corpus/third.upk")
  f=$(seconds "${deep[@]}" "$corpus/first.u")
  line="$c $t $f"
  for p in "${compressed[@]}"; do
    line="$line $(seconds "$make" decode "$corpus/$p.upk") $(seconds "${deep[@]}" "$corpus/$p.upk")"
  done
  echo "$line" >> "$corpus/rounds"
done

column() { awk -v k="$1" '{ print $k }' "$corpus/rounds" | median; }
ratio() { awk -v a="$1" -v b="$2" '{ print $a / $b }' "$corpus/rounds" | median; }
met() { awk -v r="$1" -v bound="$2" 'BEGIN { print (r <= bound) ? "met" : "NOT met" }'; }

echo "machine: $(nproc) processors, $(uname -sr); $rounds rounds, medians"
printf '(a) third.upk %s bytes: cat %ss, --deep %ss (%s KiB peak); first.u %s bytes: --deep %ss\n' \
  "$(stat -c %s "$corpus/third.upk")" "$(column 1)" "$(column 2)" "$(peak_kib "${deep[@]}" "$corpus/third.upk")" \
  "$(stat -c %s "$corpus/first.u")" "$(column 3)"
r=$(ratio 2 1); echo "    --deep / cat = $r (at most 3: $(met "$r" 3))"
r=$(ratio 2 3); echo "    --deep / first generation's --deep = $r (at most 2: $(met "$r" 2))"
k=4
for p in "${compressed[@]}"; do
  printf '(b) %s.upk %s bytes: decoding the blocks alone %ss, --deep %ss (%s KiB peak)\n' "$p" \
    "$(stat -c %s "$corpus/$p.upk")" "$(column $k)" "$(column $((k + 1)))" \
    "$(peak_kib "${deep[@]}" "$corpus/$p.upk")"
  r=$(ratio $((k + 1)) $k); echo "    --deep / decoding alone = $r (at most 1.3: $(met "$r" 1.3))"
  k=$((k + 2))
done
echo "load average after the rounds: $(cut -d' ' -f1-3 /proc/loadavg)"
