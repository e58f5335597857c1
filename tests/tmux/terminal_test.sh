#!/usr/bin/env bash
# Runs corvane in a real terminal: tmux, on a socket of its own, runs it in a 100x30 window with
# standard output redirected to a file, types the keys of one scenario and reads the screen
# until what should come has come. Then standard output is compared byte for byte with what
# the chosen checks write, and the exit status and the terminal's modes are checked.
#
#   terminal_test.sh CORVANE FIXTURE_TOOL SCENARIO
set -euo pipefail

corvane=$1
fixture_tool=$2
scenario=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-tmux.XXXXXX")
socket="corvane-test-$$-$scenario"
tm() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tm kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$fixture_tool" "$work"

fail() {
  echo "FAIL ($scenario): $*" >&2
  if [ -f "$work/screen" ]; then
    echo "--- last screen:" >&2
    cat "$work/screen" >&2
  fi
  exit 1
}

# Starts the program in the fixture directory. The shell in the window records its exit status
# and then the terminal's modes, which must be sane again once the program has ended.
start() {
  local size_x=${1:-100} size_y=${2:-30}
  tm new-session -d -x "$size_x" -y "$size_y" -s test \
    "cd '$work/files' && env TERM=xterm-256color '$corvane' >'$work/stdout' 2>'$work/stderr'; \
     echo \$? >'$work/status.part'; stty -a >'$work/modes'; mv '$work/status.part' '$work/status'"
}

screen() { tm capture-pane -p -t test >"$work/screen" 2>/dev/null || true; }

# Waits, polling the screen, until it shows the text; gives up after 20 seconds.
wait_for() {
  local text=$1
  for _ in $(seq 400); do
    screen
    grep -qF -- "$text" "$work/screen" && return 0
    sleep 0.05
  done
  fail "the screen never showed: $text"
}

# Waits until the screen's row (counted from 1) holds the text.
wait_for_row() {
  local row=$1 text=$2
  for _ in $(seq 400); do
    screen
    sed -n "${row}p" "$work/screen" | grep -qF -- "$text" && return 0
    sleep 0.05
  done
  fail "row $row never showed: $text"
}

keys() { tm send-keys -t test "$@"; }
type_text() { tm send-keys -t test -l "$1"; }

wait_for_exit() {
  for _ in $(seq 400); do
    [ -f "$work/status" ] && return 0
    sleep 0.05
  done
  screen
  fail "the program did not end"
}

expect_run() {
  local status=$1 expected_stdout=$2
  wait_for_exit
  local actual
  actual=$(cat "$work/status")
  [ "$actual" = "$status" ] || fail "exit status $actual, expected $status; stderr: $(cat "$work/stderr")"
  if ! cmp -s "$work/stdout" "$work/$expected_stdout"; then
    diff "$work/$expected_stdout" "$work/stdout" >&2 || true
    fail "standard output differs from $expected_stdout"
  fi
  grep -qE '(^| )icanon( |$)' "$work/modes" && grep -qE '(^| )echo( |$)' "$work/modes" ||
    fail "the terminal was left without line editing or echo: $(cat "$work/modes")"
}

expect_no_error_output() {
  [ ! -s "$work/stderr" ] || fail "standard error: $(cat "$work/stderr")"
}

wait_for_dialog() {
  wait_for "Corvane: select files"
  wait_for "Esc cancel"
}

case $scenario in
  mark_two)
    # One good file and one with a problem, marked with Space; the window resized while the
    # dialog and while a box is open.
    start
    wait_for_dialog
    keys Down Space Space
    wait_for "[x] beta.u"
    wait_for "2 marked"
    tm resize-window -t test -x 80 -y 24
    # Redrawn for 80 columns: the list's frame closes at the new right edge.
    wait_for_row 3 "Size qk"
    [ "$(sed -n 3p "$work/screen" | wc -L)" = 80 ] || fail "the dialog was not redrawn at 80 columns"
    keys Enter
    wait_for "The size of a name is different from the real (faked or not"
    wait_for "beta.u"
    wait_for "[X] Error"
    tm resize-window -t test -x 100 -y 30
    wait_for_row 30 "Enter/Space/Esc OK"
    keys Enter
    wait_for "Problems..."
    wait_for "1 package files have problems"
    wait_for "(i) Information"
    keys Enter
    expect_run 0 expected-alpha-beta.txt
    expect_no_error_output
    ;;
  typed_path)
    # A relative path typed on the name line: its directory becomes the chosen one.
    start
    wait_for_dialog
    keys Tab
    wait_for "Tab back to the list"
    type_text "maps/deep.unr"
    wait_for "File name:     maps/deep.unr"
    keys Enter
    wait_for "Success"
    wait_for "Total files scanned:     1"
    keys Space
    expect_run 0 expected-deep.txt
    expect_no_error_output
    ;;
  typed_names)
    # Several names in double quotes, as in the Windows dialog: checked in the order typed.
    start
    wait_for_dialog
    type_text '"gamma.utx" "alpha.u"'
    wait_for '"gamma.utx" "alpha.u"'
    keys Enter
    wait_for "Total files scanned:     2"
    keys Escape
    expect_run 0 expected-gamma-alpha.txt
    expect_no_error_output
    ;;
  navigate)
    # The filter switched, a directory entered, left and entered again, a file chosen with Enter.
    start
    wait_for_dialog
    wait_for "[ ] readme.txt"
    keys F2
    wait_for "(*) Unreal Package Files (*.u*)"
    screen
    ! grep -qF "readme.txt" "$work/screen" || fail "the *.u* filter still shows readme.txt"
    keys Right
    wait_for "Look in: $work/files/maps"
    wait_for "[ ] deep.unr"
    keys Left
    wait_for "[ ] alpha.u"
    keys Enter
    wait_for "Look in: $work/files/maps"
    keys Enter
    wait_for "Total files scanned:     1"
    keys Enter
    expect_run 0 expected-deep.txt
    expect_no_error_output
    ;;
  cancel)
    # A name that does not exist is refused in the dialog, which stays; Esc then cancels.
    start
    wait_for_dialog
    type_text "missing.u"
    keys Enter
    wait_for "No such file or directory: missing.u"
    wait_for "Corvane: select files"
    keys Escape
    expect_run 1 expected-banner.txt
    expect_no_error_output
    ;;
  io_error)
    # A file cut inside its header: the "I/O Error" box, then status 1 and no summary.
    start
    wait_for_dialog
    type_text "short.u"
    keys Enter
    wait_for "I/O Error"
    wait_for "[X] Error"
    keys Enter
    expect_run 1 expected-banner.txt
    expect_no_error_output
    ;;
  no_terminal)
    # No controlling terminal at all: the dialog fails with one line on standard error.
    status=0
    (cd "$work/files" && setsid -w "$corvane" </dev/null >"$work/stdout" 2>"$work/stderr") || status=$?
    [ "$status" = 1 ] || fail "exit status $status, expected 1"
    cmp -s "$work/stdout" "$work/expected-banner.txt" || fail "standard output is not the banner alone"
    [ "$(wc -l <"$work/stderr")" = 1 ] || fail "standard error is not one line: $(cat "$work/stderr")"
    grep -q "^corvane: cannot show the file dialog: no terminal" "$work/stderr" ||
      fail "standard error does not say why: $(cat "$work/stderr")"
    ;;
  *)
    fail "no such scenario"
    ;;
esac
echo "ok ($scenario)"
