#!/usr/bin/env bash
# Runs corvane in a real terminal: tmux, on a socket of its own, runs it in a 100x30 window with
# standard output redirected to a file, types the keys of one scenario and reads the screen
# until what should come has come. Then standard output is compared byte for byte with what
# the chosen checks write, and the exit status and the terminal's modes are checked.
#
#   terminal_test.sh CORVANE FIXTURE_TOOL SCENARIO
#
# The program runs with TERM=xterm-256color, or with the terminal type in CORVANE_TEST_TERM
# (tmux's own is tmux-256color); the scenarios of a terminal without an alternate screen use vt100.
set -euo pipefail

corvane=$1
fixture_tool=$2
scenario=$3
terminal_type=${CORVANE_TEST_TERM:-xterm-256color}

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

# Starts the program in the fixture directory (or the one given). The shell in the
# window records its exit status and then the terminal's modes, which must be sane again once
# the program has ended.
start() {
  local size_x=${1:-100} size_y=${2:-30} directory=${3:-files}
  tm new-session -d -x "$size_x" -y "$size_y" -s test \
    "cd '$work/$directory' && env TERM='$terminal_type' ${CORVANE_LANG:+LANG=$CORVANE_LANG} '$corvane' \
       >'$work/stdout' 2>'$work/stderr'; \
     echo \$? >'$work/status.part'; stty -a >'$work/modes'; mv '$work/status.part' '$work/status'"
}

# The command a person types at the prompt of an interactive shell, with standard output on the
# terminal itself, so that the console text and the screens share the screen.
prompt='PROMPT$ '
typed_command='corvane 2>../stderr; echo $? >../status.part; stty -a >../modes; mv ../status.part ../status'

# Starts an interactive shell in a 100x30 window, clears the screen and its history, and types
# the command; the program's screens then come up on what the shell shows.
start_in_shell() {
  mkdir -p "$work/bin"
  ln -sf "$corvane" "$work/bin/corvane"
  tm new-session -d -x 100 -y 30 -s test \
    "cd '$work/files' && env -i PATH='$work/bin:/usr/bin:/bin' HOME='$work' HISTFILE=/dev/null TERM='$terminal_type' \
       PS1='$prompt' bash --norc --noprofile -i"
  wait_for "${prompt% }"
  type_text "clear"
  keys Enter
  wait_for_screen_to_be "${prompt% }"
  tm clear-history -t test
  type_text "$typed_command"
  keys Enter
}

screen() { tm capture-pane -p -t test >"$work/screen" 2>/dev/null || true; }

# The whole of what the window holds, its history included, without the empty rows at the end.
whole_screen() {
  tm capture-pane -p -S - -E - -t test 2>/dev/null | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' >"$work/screen" || true
}

# Trailing spaces go: capture-pane leaves them out as well.
rtrim() { sed -e 's/ *$//'; }

# Waits until the screen in view, without its empty rows at the end, is the text given.
wait_for_screen_to_be() {
  local expected=$1
  for _ in $(seq 400); do
    screen
    [ "$(sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' "$work/screen")" = "$expected" ] && return 0
    sleep 0.05
  done
  fail "the screen never became: $expected"
}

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

# Whether the screen shows these lines, one row each and in order, then an empty row.
rows_then_empty_row() {
  local -n wanted=$1
  local -a rows
  mapfile -t rows < <(rtrim <"$work/screen")
  local count=${#wanted[@]} top i matched
  for ((top = 0; top + count < ${#rows[@]}; top++)); do
    matched=1
    for ((i = 0; i < count; i++)); do
      [ "${rows[top + i]}" = "${wanted[i]}" ] || { matched=0; break; }
    done
    [ "$matched" = 1 ] && [ -z "${rows[top + count]}" ] && return 0
  done
  return 1
}

# While a box is up: the last lines of the console text (the file's lines so far, the open line
# last) are on the screen, one row each and in order, above the empty row over the box's frame.
expect_console_above_box() {
  local console_file=$1 count=$2
  local -a expected
  mapfile -t expected < <(tail -n "$count" "$work/$console_file" | rtrim)
  [ "${#expected[@]}" = "$count" ] || fail "the fixture $console_file has fewer than $count lines"
  for _ in $(seq 400); do
    screen
    rows_then_empty_row expected && return 0
    sleep 0.05
  done
  fail "the console's last $count lines of $console_file are not shown above the box"
}

# After the run, with the prompt back: the screen holds the typed command, the console text
# exactly as written and the prompt right after its last character, where the cursor waits.
expect_screen_after_run() {
  local console_file=$1
  wait_for_exit
  local expected
  expected=$({ printf '%s%s\n' "$prompt" "$typed_command"; cat "$work/$console_file"; printf '%s' "$prompt"; } | rtrim)
  for _ in $(seq 400); do
    whole_screen
    [ "$(cat "$work/screen")" = "$expected" ] && break
    sleep 0.05
  done
  if [ "$(cat "$work/screen")" != "$expected" ]; then
    diff <(printf '%s\n' "$expected") "$work/screen" >&2 || true
    fail "the screen after the run is not the console text followed by the prompt"
  fi
  local last_row cursor
  last_row=$(tail -n 1 "$work/screen")
  cursor=$(tm display-message -p -t test '#{cursor_x}')
  [ "$cursor" = "$(( ${#last_row} + 1 ))" ] || fail "the cursor is at column $cursor, not right after the prompt"
  grep -qE '(^| )icanon( |$)' "$work/modes" && grep -qE '(^| )echo( |$)' "$work/modes" ||
    fail "the terminal was left without line editing or echo: $(cat "$work/modes")"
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
    # Redrawn for 80 columns: the list's frame closes at the new right edge (cut at 80 columns,
    # the frame's row of 100 would have lost its "Size"). Its line drawing shows as letters or
    # as box characters, depending on the terminal type.
    wait_for_row 3 " Size "
    [ "$(sed -n 3p "$work/screen" | LC_ALL=C.UTF-8 wc -L)" = 80 ] || fail "the dialog was not redrawn at 80 columns"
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
  paste_long_line)
    # 128 KiB pasted on the name line: the spaces and the name arrive whole, and the field shows
    # the name's end with the cursor after it. Then the rest of the name with Enter in one paste
    # (tmux sends its line end as Enter): the key after the text still confirms the line.
    start
    wait_for_dialog
    keys Tab
    wait_for "Tab back to the list"
    { head -c 131072 /dev/zero | tr '\0' ' '; printf 'alpha'; } >"$work/pasted"
    tm load-buffer -b pasted "$work/pasted"
    tm paste-buffer -b pasted -t test
    for _ in $(seq 400); do
      screen
      grep -qE '^ File name: +alpha *$' "$work/screen" && break
      sleep 0.05
    done
    name_row=$(grep -E '^ File name: +alpha *$' "$work/screen" | rtrim) || fail "the name line does not end with the pasted name"
    cursor=$(tm display-message -p -t test '#{cursor_x}')
    [ "$cursor" = "${#name_row}" ] || fail "the cursor is at column $cursor, not after the pasted name (${#name_row})"
    printf '.u\n' >"$work/pasted"
    tm load-buffer -b pasted "$work/pasted"
    tm paste-buffer -b pasted -t test
    wait_for "Total files scanned:     1"
    keys Enter
    expect_run 0 expected-alpha.txt
    expect_no_error_output
    ;;
  fifo_after_box)
    # While the problem box of beta.u is up, alpha.u is replaced by a FIFO with no writer: the
    # next check does not wait for one, the FIFO is the "I/O Error" it is, and the run ends.
    start
    wait_for_dialog
    type_text '"beta.u" "alpha.u"'
    keys Enter
    wait_for "[X] Error"
    rm "$work/files/alpha.u"
    mkfifo "$work/files/alpha.u"
    keys Enter
    wait_for "I/O Error"
    wait_for "Illegal seek"
    keys Enter
    expect_run 1 expected-beta.txt
    expect_no_error_output
    ;;
  screen_problem_box)
    # On the terminal of an interactive shell: the problem box of beta.u comes up below its open
    # "Name checking" line, with the header summary in view; the summary box below the same
    # console text; afterwards the console text is whole and the prompt follows the open line.
    start_in_shell
    wait_for_dialog
    type_text '"alpha.u" "beta.u"'
    keys Enter
    wait_for "[X] Error"
    expect_console_above_box expected-alpha-beta.txt 7
    keys Enter
    wait_for "(i) Information"
    expect_console_above_box expected-alpha-beta.txt 7
    keys Enter
    expect_screen_after_run expected-alpha-beta.txt
    expect_no_error_output
    ;;
  screen_without_alternate)
    # vt100 has no alternate screen: each screen is drawn over the console text, which is then
    # written again, the box gone and the cursor after the open line.
    terminal_type=vt100
    start_in_shell
    wait_for_dialog
    type_text '"alpha.u" "beta.u"'
    keys Enter
    wait_for "[X] Error"
    expect_console_above_box expected-alpha-beta.txt 7
    keys Enter
    wait_for "(i) Information"
    keys Enter
    wait_for_exit
    # The screen in view: the console text's last 30 rows, the prompt after its open line.
    wait_for_screen_to_be "$({ tail -n 30 "$work/expected-alpha-beta.txt"; printf '%s' "$prompt"; } | rtrim)"
    expect_no_error_output
    ;;
  screen_summary_box)
    # The summary box after a file that passed: its success line in view above the box.
    start_in_shell
    wait_for_dialog
    type_text "alpha.u"
    keys Enter
    wait_for "Total files scanned:     1"
    expect_console_above_box expected-alpha.txt 4
    keys Enter
    expect_screen_after_run expected-alpha.txt
    expect_no_error_output
    ;;
  screen_io_error)
    # The "I/O Error" box of a file cut short below its open "Import checking" line; after the
    # end the prompt follows that line.
    start_in_shell
    wait_for_dialog
    type_text '"alpha.u" "cut.u"'
    keys Enter
    wait_for "I/O Error"
    wait_for "[X] Error"
    expect_console_above_box expected-alpha-cut.txt 9
    keys Enter
    expect_screen_after_run expected-alpha-cut.txt
    expect_no_error_output
    ;;
  screen_cancel)
    # The dialog cancelled: the banner as written, the prompt on the row after it. The banner
    # ends its line, so the cursor left where it belongs is shown by screen_cancel_open_line.
    start_in_shell
    wait_for_dialog
    keys Escape
    expect_screen_after_run expected-banner.txt
    expect_no_error_output
    ;;
  screen_cancel_open_line | screen_box_open_line)
    # Standard output in a file, and a line left open on the terminal before the program
    # started: a screen that closes hands the cursor back right after that line's last character,
    # where the prompt then follows. Were the cursor sent to the start of the line, the prompt
    # would overwrite it. With no console text of the program's own, a box stays in the middle.
    open_line='Choosing the maps: '
    printf '%s' "$open_line" >"$work/open-line.txt"
    mkdir -p "$work/bin"
    cat >"$work/bin/choose-maps" <<EOF
#!/bin/sh
printf '%s' '$open_line'
corvane >../stdout 2>../stderr
echo \$? >../status.part; stty -a >../modes; mv ../status.part ../status
EOF
    chmod +x "$work/bin/choose-maps"
    typed_command=choose-maps
    start_in_shell
    wait_for_dialog
    if [ "$scenario" = screen_cancel_open_line ]; then
      keys Escape
      expect_run 1 expected-banner.txt
    else
      type_text '"alpha.u" "beta.u"'
      keys Enter
      wait_for "[X] Error"
      keys Enter
      wait_for "(i) Information"
      keys Enter
      expect_run 0 expected-alpha-beta.txt
    fi
    expect_screen_after_run open-line.txt
    expect_no_error_output
    ;;
  screen_cancel_without_alternate)
    # vt100 has no alternate screen: the dialog is drawn over the banner, which is written again
    # when the dialog is cancelled, with no trace of the dialog left.
    terminal_type=vt100
    start_in_shell
    wait_for_dialog
    keys Escape
    wait_for_exit
    wait_for_screen_to_be "$({ cat "$work/expected-banner.txt"; printf '%s' "$prompt"; } | rtrim)"
    expect_no_error_output
    ;;
  escape_keys)
    # Keys whose sequences start with ESC: Home and End in the terminal's other forms, Alt with a
    # letter and a sequence no terminal description knows. Only Esc alone cancels.
    start
    wait_for_dialog
    wait_for " 2 of 8 "
    keys End
    wait_for " 8 of 8 "
    keys M-x
    type_text $'\e[99~'
    tm send-keys -t test -l $'\e[1~'  # Home as tmux sends it; xterm-256color knows only ESC O H
    wait_for " 1 of 8 "
    tm send-keys -t test -l $'\e[4~'
    wait_for " 8 of 8 "
    keys Home
    wait_for " 1 of 8 "
    screen
    ! grep -qF "File name:     x" "$work/screen" || fail "Alt-x typed an x"
    keys Escape
    expect_run 1 expected-banner.txt
    expect_no_error_output
    ;;
  too_small)
    # At 30x8 the dialog does not fit: the message is said whole in the room there is, and keys
    # that would act on what cannot be seen do nothing until the terminal is large again.
    start 30 8
    wait_for "The terminal is too small"
    wait_for "for the dialog."
    keys Down Enter Space F2
    tm resize-window -t test -x 100 -y 30
    wait_for_dialog
    wait_for " 2 of 8 "
    screen
    ! grep -qF "marked" "$work/screen" || fail "a key marked a file while the dialog could not be seen"
    grep -qF "(*) All Package Files (*.*)" "$work/screen" || fail "the filter was switched while too small"
    keys Escape
    expect_run 1 expected-banner.txt
    expect_no_error_output
    ;;
  odd_names)
    # A name that is not valid UTF-8 is shown escaped in the list and the box's caption, and so
    # are a C1 control and a bidirectional override in a name; CJK names take two columns a
    # character and leave the size column where it is, also a name wider than its column, which
    # is cut by columns and not by characters.
    CORVANE_LANG=C.UTF-8
    tm() { LC_ALL=C.UTF-8 tmux -L "$socket" -f /dev/null "$@"; }
    start 100 30 names
    wait_for_dialog
    wait_for '[ ] caf\xe9.u'
    wait_for '[ ] sgr\u009b31m.u'
    wait_for '[ ] rlo\u202elexe.u'
    screen
    cjk=$(printf '\xe5\x9c\xb0')
    size=$(stat -c %s "$work/names/$cjk$(printf '\xe5\x9b\xb3').u")
    cjk_rows=$(grep -F "$cjk" "$work/screen") || fail "the CJK names are not listed"
    [ "$(printf '%s\n' "$cjk_rows" | wc -l)" = 2 ] || fail "the two CJK names are not listed: $cjk_rows"
    while IFS= read -r row; do
      [ "$(printf '%s' "$row" | LC_ALL=C.UTF-8 wc -L)" = 100 ] || fail "a CJK name's row is not 100 columns wide: $row"
      # The frame's right edge, as a letter or a box character, and before it the size.
      printf '%s' "$row" | sed -e 's/ *\(x\|\xe2\x94\x82\)$//' | grep -qE " $size\$" ||
        fail "a CJK name's row does not end with its size: $row"
    done <<<"$cjk_rows"
    keys Enter
    wait_for "[X] Error"
    wait_for 'caf\xe9.u'
    keys Enter
    wait_for "(i) Information"
    keys Enter
    expect_run 0 expected-odd.txt
    expect_no_error_output
    ;;
  lost_terminal | hang_up)
    # The terminal goes away while a problem box is up: the run ends at once with status 1 and a
    # line on standard error; the box did not count as dismissed, so no summary follows. Under
    # nohup the hang-up is ignored and the box's read fails. Else the hang-up signal reaches the
    # program, here before the terminal goes, as when a shell hands its own hang-up on to its
    # jobs; it must not end the program by its default action. The shell around the program
    # outlives the terminal to record the status: nohup's ignored hang-up reaches the program
    # too, a trap does not. Under nohup the window's shell ignores the hang-up as well: ending
    # with it, it would send the program a SIGCONT, which can cancel the stop that the sanitizer's
    # leak check asks for at the program's end, and that check would then wait for ever.
    if [ "$scenario" = lost_terminal ]; then
      wrapper="trap '' HUP; nohup sh '$work/run.sh' >/dev/null 2>&1"
      survive=""
    else
      wrapper="bash '$work/run.sh'"
      survive="trap 'echo hang-up >>\"$work/shell-hang-up\"' HUP"
    fi
    cat >"$work/run.sh" <<EOF
$survive
cd '$work/files' && sh -c 'echo \$\$ >"\$0"; exec "\$@"' '$work/program.pid' \\
  env TERM='$terminal_type' '$corvane' >'$work/stdout' 2>'$work/stderr'
echo \$? >'$work/status'
EOF
    tm new-session -d -x 100 -y 30 -s test "$wrapper"
    wait_for_dialog
    type_text '"alpha.u" "beta.u" "gamma.utx"'
    keys Enter
    wait_for "[X] Error"
    # The hang-up alone may end the run, and with it the tmux server.
    [ "$scenario" = lost_terminal ] || kill -HUP "$(cat "$work/program.pid")"
    tm kill-server 2>/dev/null || true
    wait_for_exit
    [ "$(cat "$work/status")" = 1 ] || fail "exit status $(cat "$work/status"), expected 1; stderr: $(cat "$work/stderr")"
    cmp -s "$work/stdout" "$work/expected-alpha-beta.txt" || fail "standard output goes past beta.u's open line"
    [ "$(wc -l <"$work/stderr")" = 1 ] || fail "standard error is not one line: $(cat "$work/stderr")"
    grep -q '^corvane: the terminal was lost; the box was not dismissed: \[X\] beta.u: The size of a name' \
      "$work/stderr" || fail "standard error does not say what happened: $(cat "$work/stderr")"
    ;;
  deep_directory)
    # A working directory longer than PATH_MAX, reached step by step: the dialog opens in it
    # and shows its path's end, not the root.
    level=$(printf 'd%.0s' $(seq 99))
    (cd "$work/files" && for _ in $(seq 60); do mkdir "$level" && cd "$level"; done)
    path="$work/files"
    for _ in $(seq 60); do path="$path/$level"; done
    tm new-session -d -x 100 -y 30 -s test \
      "cd '$work/files' && for _ in \$(seq 60); do cd $level || exit; done; \
       env TERM='$terminal_type' '$corvane' >'$work/stdout' 2>'$work/stderr'; \
       echo \$? >'$work/status.part'; stty -a >'$work/modes'; mv '$work/status.part' '$work/status'"
    wait_for_dialog
    wait_for_row 2 "Look in: ~"
    shown=$(sed -n 2p "$work/screen" | rtrim)
    shown=${shown#*Look in: ~}
    [ "${#shown}" -gt 50 ] && [[ $path == *"$shown" ]] || fail "the directory line is not the end of the working directory: $shown"
    keys Escape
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
