#!/usr/bin/env bash
# Whole runs of corvane.exe under Wine on a virtual X display of its own: the dialog driver
# chooses files (or cancels) and dismisses the boxes; each run's transcript of windows and exit
# status, and its standard output byte for byte, are compared with what they should be.
#
#   corvane_exe_test.sh CORVANE_EXE DIALOG_DRIVER_EXE WRITE_WINE_FIXTURES EXPECTED_CONSOLE
set -euo pipefail

corvane_exe=$(realpath "$1")
driver_exe=$(realpath "$2")
write_fixtures=$(realpath "$3")
expected_console=$(realpath "$4")

. "$(dirname "$0")/wine_session.sh"
start_wine_session corvane-wine-e2e

packages=$work/packages
mkdir "$packages"
"$write_fixtures" "$packages"

windows_path() { printf 'Z:%s' "${1//\//\\}"; }

failures=0

# run_case NAME EXPECTED_TRANSCRIPT DRIVER_ACTION... ; the chosen names follow "--" for the
# expected console text.
run_case() {
  local name=$1 expected_transcript=$2
  shift 2
  local action=() names=()
  while [ "$1" != "--" ]; do action+=("$1"); shift; done
  shift
  names=("$@")

  local output=$work/$name.out expected=$work/$name.expected status=0
  (cd "$packages" && timeout -k 10 120 wine "$driver_exe" "$(windows_path "$corvane_exe")" \
     --output "$(windows_path "$output")" "${action[@]}") >"$work/$name.transcript" 2>"$work/$name.stderr" || status=$?
  "$expected_console" "$packages" "${names[@]}" >"$expected" || true

  if [ "$status" -ne 0 ] || [ "$(cat "$work/$name.transcript")" != "$expected_transcript" ]; then
    echo "FAIL $name: the driver saw (status $status):"
    cat "$work/$name.transcript" "$work/$name.stderr"
    echo "expected:"
    printf '%s\n' "$expected_transcript"
    failures=$((failures + 1))
  elif ! cmp -s "$output" "$expected"; then
    echo "FAIL $name: standard output differs from the expected text"
    diff <(od -c "$expected") <(od -c "$output") || true
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

dialog='dialog "Corvane: select files" filters "Unreal Package Files (*.u*)" "All Package Files (*.*)" selected "All Package Files (*.*)"'

run_case sound_and_bad "$dialog
box \"bad.u\" \"Incorrect signature (not a real package)\"
box \"Problems...\" \"1 package files have problems\\n\"
exit 0" --choose '"good.u" "bad.u"' -- good.u bad.u

run_case cancel "$dialog
exit 1" --cancel --

run_case truncated "$dialog
box \"I/O Error\" \"Unexpected end of file\"
exit 1" --choose '"truncated.u"' -- truncated.u

[ "$failures" -eq 0 ]
