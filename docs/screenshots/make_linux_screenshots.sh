#!/usr/bin/env bash
# Makes the Linux screenshots of the README: corvane's terminal dialog with two files marked, the
# error box of a file with a problem and the summary box, both below the console text. tmux runs the program in a 100x30
# window, capture-pane takes each screen with its colours, ansi_to_png.py draws it. The terminal
# type is tmux's own, which has no background colour erase: rows are then filled with real
# spaces, which capture-pane keeps with their colours.
#
#   docs/screenshots/make_linux_screenshots.sh [BUILD_DIRECTORY]
#
# The build directory (default build/release) must hold corvane and corvane_tmux_fixtures.
# Needs tmux, python3, ImageMagick and fonts-dejavu-core.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build/release}" && pwd)
corvane=$build/run/corvane
fixture_tool=$build/tests/corvane_tmux_fixtures

# A fixed place, so that the dialog's "Look in" line reads the same in every picture.
work=${TMPDIR:-/tmp}/corvane-screenshots
rm -rf "$work"
mkdir -p "$work"
socket="corvane-shots-$$"
tm() { tmux -L "$socket" -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

# A map directory as a person might have it.
"$fixture_tool" "$work" >/dev/null
demo=$work/UnrealTournament/Maps
mkdir -p "$demo/Custom"
cp "$work/files/alpha.u" "$demo/DM-Deck16.unr"
cp "$work/files/alpha.u" "$demo/DM-Deck2.unr"
cp "$work/files/beta.u" "$demo/DM-Hacked.unr"
cp "$work/files/maps/deep.unr" "$demo/CTF-Face.unr"
cp "$work/files/gamma.utx" "$demo/Textures.utx"
cp "$work/files/readme.txt" "$demo/readme.txt"

wait_for() {
  for _ in $(seq 200); do
    tm capture-pane -p -t shots 2>/dev/null | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  echo "the screen never showed: $1" >&2
  exit 1
}

shoot() {
  tm capture-pane -e -p -N -t shots >"$work/$1.ans"
  python3 "$here/ansi_to_png.py" "$work/$1.ans" 100 30 "$here/$1.png"
  echo "wrote $here/$1.png"
}

# Standard output on the terminal, as a person runs it, so that the boxes show the console text
# above them; a prompt line first, for the look of a shell.
tm new-session -d -x 100 -y 30 -s shots \
  "cd '$demo' && printf '%s\\n' '~/UnrealTournament/Maps\$ corvane' && \
   env TERM=screen-256color LANG=C.UTF-8 '$corvane'; sleep 5"
wait_for "Esc cancel"
tm send-keys -t shots Down Down Space Down Space
wait_for "2 marked"
shoot linux-dialog
tm send-keys -t shots Enter
wait_for "[X] Error"
shoot linux-error-box
tm send-keys -t shots Enter
wait_for "Problems..."
shoot linux-summary-box
tm send-keys -t shots Enter
