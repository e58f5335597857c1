#!/usr/bin/env bash
# first_command_test.sh CORVANE SAMPLES_DIRECTORY: the end of the README's first command, in a
# real terminal. corvane started in the samples' directory, which the build wrote, opens its
# dialog there and lists them; the tour's choice of DM-Hacked.unr and DM-Sound.unr gives the
# error box of the one and the console text of both, and the summary box.
set -euo pipefail
corvane=$(realpath "$1") samples=$(realpath "$2")
command -v tmux >/dev/null || { echo "tmux is missing: scripts/install-deps test" >&2; exit 1; }

work=$(mktemp -d)
socket="corvane-first-command-$$"
tm() { tmux -L "$socket" -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null || true; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2; echo "--- standard output:" >&2; cat "$work/stdout" >&2 || true
  tm capture-pane -p -t test >&2 2>/dev/null || true
  exit 1
}
# Waits until the screen shows the text, for up to 20 seconds.
wait_for() {
  for _ in $(seq 200); do
    tm capture-pane -p -t test 2>/dev/null | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "the screen never showed: $1"
}

tm new-session -d -x 100 -y 30 -s test \
  "cd '$samples' && env TERM=xterm-256color '$corvane' >'$work/stdout'; echo \$? >'$work/status'"
wait_for "Look in: $samples"
for name in DM-Cut.unr DM-Hacked.unr DM-Sound.unr DM-Unicode.unr Later.uasset Textures.utx; do wait_for "$name"; done
# The cursor starts on the first file: down to DM-Hacked.unr, mark it and DM-Sound.unr after it.
tm send-keys -t test Down Space Space Enter
wait_for "Negative sign bug used. This file is HACKED!!!"
tm send-keys -t test Enter
wait_for "1 package files have problems"
tm send-keys -t test Enter
for _ in $(seq 200); do [ -f "$work/status" ] && break; sleep 0.1; done
[ "$(cat "$work/status" 2>/dev/null)" = 0 ] || fail "exit status $(cat "$work/status" 2>/dev/null), expected 0"
grep -qF 'Name checking       (0x00000040): PackageVersion  68' "$work/stdout" ||
  fail "DM-Hacked.unr's open name line, then DM-Sound.unr's header, were not on standard output"
[ "$(tail -1 "$work/stdout")" = "Package file seems to be OK!" ] || fail "DM-Sound.unr's success line did not end the output"
