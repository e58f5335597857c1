# Sourced by the scripts that run corvane.exe under Wine: a scratch directory with a Wine prefix
# of its own, Xvfb on a free display, and a cleanup on exit that stops only what was started here.
#
#   start_wine_session NAME    sets work, WINEPREFIX, WINEDEBUG and DISPLAY, and boots the prefix
start_wine_session() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  xvfb_pid=
  export WINEPREFIX=$work/prefix WINEDEBUG=-all
  trap stop_wine_session EXIT

  # Xvfb picks a free display number itself and tells it.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
  export DISPLAY=:$(head -n 1 "$work/display")

  timeout -k 10 180 wine wineboot --init >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 1; }
}

stop_wine_session() {
  [ -d "$WINEPREFIX" ] && timeout 30 wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
