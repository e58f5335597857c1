#!/usr/bin/env bash
# Times whole runs of corvane-scan over zips it writes itself (not run in CI):
#   (memory) one zip of 110 entries of 512 MiB each (57 MB; zeros after a package's signature),
#            at the default options, for -j 1, 2 and 15: peak memory and time;
#   (small)  one zip of 100,000 small packages: -j 1 against -j 15, best of three;
#   (large)  one zip of 64 entries of 64 MiB each: -j 1 against -j 15, best of three.
# Each command runs once first to warm the page cache. Peak memory and times come from
# /usr/bin/time (Debian package "time"); the zips from python3.
#
#   bench/archive_parallel_bench.sh SCAN [EARLIER_SCAN] [WORK_DIR] [PARTS]
# SCAN and EARLIER_SCAN are corvane-scan programs (this build and one of an earlier commit,
# timed in the same run); WORK_DIR (default /tmp/corvane-archive-bench) holds the zips, written
# once; PARTS is any of "memory small large" (default all three).
set -euo pipefail

scan=$1
earlier=${2:-}
work=${3:-${TMPDIR:-/tmp}/corvane-archive-bench}
parts=${4:-memory small large}
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time: apt-get install time" >&2; exit 1; }
command -v python3 > /dev/null || { echo "needs python3" >&2; exit 1; }
mkdir -p "$work"

# A zip of COUNT entries of SIZE bytes each, all of the same deflated bytes, written directly.
make_big_zip() {
    python3 - "$1" "$2" "$3" <<'PY'
import struct, sys, zlib
out, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
head = b"\xc1\x83\x2a\x9e" + bytes(60)
deflate = zlib.compressobj(6, zlib.DEFLATED, -15)
crc, data, left, chunk = zlib.crc32(head), [deflate.compress(head)], size - len(head), bytes(1 << 20)
while left > 0:
    piece = chunk[:min(left, len(chunk))]
    crc = zlib.crc32(piece, crc)
    data.append(deflate.compress(piece))
    left -= len(piece)
data.append(deflate.flush())
compressed = b"".join(data)
central = []
with open(out, "wb") as f:
    for i in range(count):
        name = f"maps/big{i:03}.unr".encode()
        offset = f.tell()
        f.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0, crc, len(compressed), size, len(name), 0) + name)
        f.write(compressed)
        central.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0, crc, len(compressed), size,
                                   len(name), 0, 0, 0, 0, 0, offset) + name)
    start = f.tell()
    for record in central:
        f.write(record)
    f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, f.tell() - start, start, 0))
PY
}

# 100,000 packages of a few hundred bytes, each a header and a small name table.
make_small_zip() {
    python3 - "$1" <<'PY'
import random, struct, sys, zipfile
random.seed(7)
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(100000):
        names = b"".join(bytes([5]) + b"Name" + bytes([0]) + struct.pack("<Q", 0) for _ in range(8))
        body = bytes(random.getrandbits(8) for _ in range(200))
        header = struct.pack("<IHHIIIIIIIIII", 0x9E2A83C1, 68, 0, 0, 8, 64, 0, 0, 0, 0, 0, 0, 0)
        z.writestr(f"maps/{i // 1000:03}/m{i:05}.unr", header + bytes(64 - len(header)) + names + body)
PY
}

[ -f "$work/z110.zip" ] || make_big_zip "$work/z110.zip" 110 $((512 << 20))
[ -f "$work/z100k.zip" ] || make_small_zip "$work/z100k.zip"
[ -f "$work/z64x64m.zip" ] || make_big_zip "$work/z64x64m.zip" 64 $((64 << 20))

# One run: "SECONDS PEAK_KIB" of the program with the arguments.
measure() {
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" > /dev/null 2>&1 || true
    tail -1 "$work/time.txt"
}

best_of_three() {
    local best=""
    for _ in 1 2 3; do
        local run
        run=$(measure "$@")
        if [ -z "$best" ] || awk -v a="${run% *}" -v b="${best% *}" 'BEGIN { exit !(a < b) }'; then best=$run; fi
    done
    echo "$best"
}

programs=("$scan")
[ -z "$earlier" ] || programs+=("$earlier")
echo "machine: $(nproc) processors, $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)"
for part in $parts; do
    case $part in
    memory)
        for jobs in 1 2 15; do
            for program in "${programs[@]}"; do
                read -r seconds peak < <(measure "$program" -q -j "$jobs" "$work/z110.zip")
                printf 'z110.zip  -j %-2s  %-40s %8s s  %8.0f MiB peak\n' "$jobs" "$program" "$seconds" "$((peak / 1024))"
            done
        done
        ;;
    small | large)
        zip=$work/z100k.zip
        [ "$part" = large ] && zip=$work/z64x64m.zip
        for program in "${programs[@]}"; do
            measure "$program" -q -j 1 "$zip" > /dev/null
            for jobs in 1 15; do
                read -r seconds peak < <(best_of_three "$program" -q -j "$jobs" "$zip")
                printf '%-12s -j %-2s  %-40s %8s s  %8.0f MiB peak\n' "$(basename "$zip")" "$jobs" "$program" "$seconds" "$((peak / 1024))"
            done
        done
        ;;
    esac
done
