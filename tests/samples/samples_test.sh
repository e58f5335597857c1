#!/usr/bin/env bash
# samples_test.sh SAMPLES_DIRECTORY CORVANE_SCAN: the README's tour of the sample packages that
# the build wrote, verdict for verdict, with and without --deep and in JSON, run where the README runs it:
# in the samples' directory.
set -euo pipefail
samples=$1 scan=$2
cd "$samples"

failures=0
expect() {
  local expected=$1 status=0 actual
  shift
  actual=$("$scan" "$@") || status=$?
  if [ "$actual" != "$expected" ]; then
    echo "corvane-scan $*:" >&2
    diff <(echo "$expected") <(echo "$actual") >&2 || true
    failures=$((failures + 1))
  fi
  [ "$status" -eq 1 ] || { echo "corvane-scan $*: exit status $status, expected 1" >&2; failures=$((failures + 1)); }
}

expect 'DM-Cut.unr: I/O Error: Unexpected end of file
DM-Hacked.unr: Negative sign bug used. This file is HACKED!!! (names[7] at 0x00000095)
DM-Sound.unr: OK
DM-Unicode.unr: Negative sign bug used. This file is HACKED!!! (names[5] at 0x0000007B)
Later.uasset: OK
Textures.utx: OK
6 files checked, 3 passed, 3 with problems, 0 unreadable' *

expect 'DM-Cut.unr: I/O Error: Unexpected end of file; 3 findings
  imports[0].Package at 0x000000B6: runs past the end of the file (182 bytes)
  exports[0].SerialOffset at 0x0000009E: data ends at 0x000000DA, past the end of the file (182 bytes)
  exports[1].SerialOffset at 0x000000AF: data ends at 0x000000EA, past the end of the file (182 bytes)
DM-Hacked.unr: Negative sign bug used. This file is HACKED!!! (names[7] at 0x00000095); 1 finding
  names[7].Name at 0x00000095: UTF-16 name of 3 characters has a zero before its end
DM-Sound.unr: OK
DM-Unicode.unr: Negative sign bug used. This file is HACKED!!! (names[5] at 0x0000007B)
Later.uasset: OK
Textures.utx: OK
6 files checked, 3 passed, 3 with problems, 0 unreadable, 2 with findings' --deep *

expect '{"path":"DM-Hacked.unr","size":242,"version":68,"licensee":0,"verdict":"problem","text":"Negative sign bug used. This file is HACKED!!!","code":8,"entry":"names[7]","at":149}
{"summary":{"files":1,"passed":0,"problems":1,"unreadable":0,"with_findings":0,"unlisted_directories":0,"skipped_duplicates":0,"skipped_links_to_directories":0,"skipped_broken_links":0,"skipped_link_loops":0,"skipped_special_files":0,"skipped_excluded":0,"interrupted":false}}' --format=json DM-Hacked.unr

[ "$failures" -eq 0 ]
