#!/usr/bin/env bash
# samples_test.sh WRITE_SAMPLES CORVANE_SCAN: the README's run on the sample packages, verdict
# for verdict.
set -euo pipefail
write_samples=$1 scan=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$write_samples" build/samples

expected='build/samples/DM-Cut.unr: I/O Error: Unexpected end of file
build/samples/DM-Hacked.unr: Negative sign bug used. This file is HACKED!!!
build/samples/DM-Sound.unr: OK
build/samples/Textures.utx: OK
4 files checked, 2 passed, 2 with problems, 0 unreadable'

status=0
actual=$("$scan" build/samples) || status=$?
if [ "$actual" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  exit 1
fi
[ "$status" -eq 1 ] || { echo "exit status $status, expected 1" >&2; exit 1; }
