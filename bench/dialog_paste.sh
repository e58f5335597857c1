#!/usr/bin/env bash
# Times a paste into the file dialog's name line in a real terminal (not run in CI): tmux runs
# corvane in a 100x30 window, the name line takes the focus, SIZE spaces and "END" are pasted,
# and once the line shows "END" the processor time (user + system) that corvane spent since
# the paste is read from /proc. Each build is timed at each size in the same run; a run that
# has not shown "END" after LIMIT seconds is cut off (">LIMIT").
#
#   bench/dialog_paste.sh [EARLIER_CORVANE] [LIMIT]
# EARLIER_CORVANE is a corvane built from an earlier commit (timed at 16 KiB to 128 KiB only:
# the quadratic paste of 1 MiB takes hours); LIMIT defaults to 300. Needs tmux.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
now_corvane=$repo/build/release/run/corvane
earlier_corvane=${1:-}
limit=${2:-300}
[ -x "$now_corvane" ] || { echo "build first: cmake --workflow --preset release" >&2; exit 1; }
command -v tmux >/dev/null || { echo "needs tmux" >&2; exit 1; }

work=$(mktemp -d)
socket="corvane-paste-bench-$$"
tm() { tmux -L "$socket" -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/files"
printf 'x' >"$work/files/alpha.u"
ticks=$(getconf CLK_TCK)

# Processor seconds of the process so far, from /proc/PID/stat (utime and stime).
cpu_seconds() {
  awk -v ticks="$ticks" '{ sub(/^.*\) /, ""); printf "%.2f", ($12 + $13) / ticks }' "/proc/$1/stat"
}

# Prints the processor seconds the paste of SIZE spaces cost CORVANE, or ">LIMIT".
time_paste() {
  local corvane=$1 size=$2
  rm -f "$work/pid"
  tm new-session -d -x 100 -y 30 -s bench \
    "cd '$work/files' && sh -c 'echo \$\$ >\"$work/pid\"; exec env TERM=xterm-256color \"$corvane\" >/dev/null 2>&1'"
  until [ -s "$work/pid" ] && tm capture-pane -p -t bench | grep -q "Esc cancel"; do sleep 0.05; done
  local pid
  pid=$(cat "$work/pid")
  tm send-keys -t bench Tab
  until tm capture-pane -p -t bench | grep -q "Tab back to the list"; do sleep 0.05; done
  { head -c "$size" /dev/zero | tr '\0' ' '; printf 'END'; } >"$work/pasted"
  tm load-buffer -b pasted "$work/pasted"
  local before
  before=$(cpu_seconds "$pid")
  tm paste-buffer -b pasted -t bench
  local waited=0 shown=""
  while [ "$waited" -lt $((limit * 10)) ]; do
    if tm capture-pane -p -t bench | grep -qE '^ File name: +END *$'; then shown=1; break; fi
    sleep 0.1
    waited=$((waited + 1))
  done
  if [ -n "$shown" ]; then
    awk -v a="$before" -v b="$(cpu_seconds "$pid")" 'BEGIN { printf "%.2f\n", b - a }'
  else
    echo ">$limit"
  fi
  tm kill-session -t bench
}

printf '%-9s %-22s %s\n' size "earlier (CPU s)" "now (CPU s)"
for size in 16384 65536 131072 1048576; do
  before=-
  if [ -n "$earlier_corvane" ] && [ "$size" -le 131072 ]; then before=$(time_paste "$earlier_corvane" "$size"); fi
  printf '%-9s %-22s %s\n' "$size" "$before" "$(time_paste "$now_corvane" "$size")"
done
