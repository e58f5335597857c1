#!/usr/bin/env bash
# third_samples_test.sh WRITE_THIRD_SAMPLES CORVANE_SCAN: the third-generation sample packages,
# verdict for verdict, plain and compressed, and the exit status that follows the reading's.
set -euo pipefail
write_samples=$1 scan=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$write_samples" samples

expected='samples/Borderlands-584.upk: OK
samples/ME3-684.upk: OK
samples/UDK-867.upk: OK
samples/UDK-868-cut.upk: chunks[1].CompressedSize at 0x00000091: compressed data ends at 0x00001A07, past the end of the file (1109 bytes)
samples/UDK-868-flipped.upk: blocks[1] at 0x00000300: does not decompress (zlib error -3)
samples/UDK-868-lzo.upk: OK
samples/UDK-868-whole.upk: OK
samples/UDK-868-zlib.upk: OK
samples/UDK-868.upk: OK
samples/UT3-512.upk: OK
samples/XCOM-845.upk: OK
11 files checked, 9 passed, 2 with problems, 0 unreadable'

status=0
actual=$("$scan" samples) || status=$?
if [ "$actual" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  exit 1
fi
[ "$status" -eq 1 ] || { echo "exit status $status, expected 1" >&2; exit 1; }
# The sound ones alone pass, with exit status 0.
"$scan" -q samples/UT3-512.upk samples/UDK-868-zlib.upk samples/UDK-868-lzo.upk samples/UDK-868-whole.upk >/dev/null
