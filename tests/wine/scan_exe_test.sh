#!/usr/bin/env bash
# Whole runs of corvane-scan.exe under Wine over a tree of sound, problem, cut and unreadable
# packages (one held open by another program, sharing it with nobody): the verdicts byte for
# byte for several -j, paths written with backslashes or slashes, a name that is not ASCII
# given on the wide command line and printed as UTF-8, filters, JSON Lines, the exit statuses,
# a package on standard input ("-"), and what --help says of archives in a build without
# libarchive.
#
#   scan_exe_test.sh CORVANE_SCAN_EXE HOLD_FILE_EXE WRITE_WINE_FIXTURES
set -euo pipefail

scan_exe=$(realpath "$1")
hold_exe=$(realpath "$2")
write_fixtures=$(realpath "$3")
wine_run=$(dirname "$(realpath "$0")")/../../cmake/run-under-wine.sh

work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-scan-wine.XXXXXX")
trap 'rm -rf "$work"' EXIT

tree=$work/tree
mkdir -p "$tree/maps"
"$write_fixtures" "$work"
cp "$work/good.u" "$tree/good.u"
cp "$work/bad.u" "$tree/bad.u"
cp "$work/good.u" "$tree/locked.u"
cp "$work/truncated.u" "$tree/maps/truncated.u"
cp "$work/good.u" "$tree/Ünïcødé.u"
printf 'not a zip\n' > "$tree/maps/pack.zip"

failures=0

# check NAME EXPECTED_STATUS EXPECTED_OUTPUT COMMAND...: runs the command in the work directory
# under Wine and compares its standard output and status.
check() {
  local name=$1 expected_status=$2 expected=$3 status=0
  shift 3
  (cd "$work" && "$wine_run" "$@") >"$work/$name.out" 2>"$work/$name.err" || status=$?
  if [ "$status" -ne "$expected_status" ] || [ "$(cat "$work/$name.out")" != "$expected" ]; then
    echo "FAIL $name: status $status (expected $expected_status), output:"
    cat "$work/$name.out" "$work/$name.err"
    echo "expected:"
    printf '%s\n' "$expected"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

tree_verdicts='tree\bad.u: Incorrect signature (not a real package)
tree\good.u: OK
tree\locked.u: I/O Error: Permission denied
tree\maps\pack.zip: Incorrect signature (not a real package)
tree\maps\truncated.u: I/O Error: Unexpected end of file
tree\Ünïcødé.u: OK
missing.u: I/O Error: No such file or directory
7 files checked, 2 passed, 3 with problems, 2 unreadable'

for jobs in 1 4 16; do
  check "tree-j$jobs" 2 "$tree_verdicts" "$hold_exe" 'tree\locked.u' "$scan_exe" -j "$jobs" tree missing.u
done

check slashes 1 'tree/maps\pack.zip: Incorrect signature (not a real package)
tree/maps\truncated.u: I/O Error: Unexpected end of file
2 files checked, 0 passed, 2 with problems, 0 unreadable' "$scan_exe" --jobs=2 tree/maps

check unicode-argument 0 'tree\Ünïcødé.u: OK
1 file checked, 1 passed, 0 with problems, 0 unreadable' "$scan_exe" 'tree\Ünïcødé.u'

check quiet-filtered 1 'tree\bad.u: Incorrect signature (not a real package)
2 files checked, 1 passed, 1 with problems, 0 unreadable
skipped: 4 excluded by name' "$scan_exe" -qj3 --include='*.u' --exclude=locked.u --exclude='maps/*' --exclude=good.u tree

check json 1 '{"path":"tree\\maps\\pack.zip","size":10,"version":null,"licensee":null,"verdict":"problem","text":"Incorrect signature (not a real package)","code":2}
{"path":"tree\\maps\\truncated.u","size":113,"version":68,"licensee":0,"verdict":"io-error","text":"Unexpected end of file"}
{"summary":{"files":2,"passed":0,"problems":2,"unreadable":0,"with_findings":0,"unlisted_directories":0,"skipped_duplicates":0,"skipped_links_to_directories":0,"skipped_broken_links":0,"skipped_link_loops":0,"skipped_special_files":0,"skipped_excluded":0,"interrupted":false}}' "$scan_exe" --format=json -j 4 'tree\maps'

# The wide argument, as UTF-8, in a JSON string: its letters beyond ASCII escaped.
check json-unicode 0 '{"path":"tree\\\u00dcn\u00efc\u00f8d\u00e9.u","size":126,"version":68,"licensee":0,"verdict":"ok"}
{"summary":{"files":1,"passed":1,"problems":0,"unreadable":0,"with_findings":0,"unlisted_directories":0,"skipped_duplicates":0,"skipped_links_to_directories":0,"skipped_broken_links":0,"skipped_link_loops":0,"skipped_special_files":0,"skipped_excluded":0,"interrupted":false}}' "$scan_exe" --format=json 'tree\Ünïcødé.u'

check standard-input 1 '-: I/O Error: Unexpected end of file
1 file checked, 0 passed, 1 with problems, 0 unreadable' "$scan_exe" - <"$tree/maps/truncated.u"

check archive 1 'tree\maps\pack.zip: I/O Error: Archives cannot be read by this build of corvane-scan
1 file checked, 0 passed, 1 with problems, 0 unreadable' "$scan_exe" 'tree\maps\pack.zip'

status=0
(cd "$work" && "$wine_run" "$scan_exe" --help) >"$work/help.out" 2>&1 || status=$?
if [ "$status" -ne 0 ] || ! grep -q "^This build was made without libarchive: it reads no archives.$" "$work/help.out"; then
  echo "FAIL help: status $status, no word of archives in a build without libarchive"
  failures=$((failures + 1))
else
  echo "ok   help"
fi

[ "$failures" -eq 0 ]
