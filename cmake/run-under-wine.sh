#!/bin/sh
# Runs a program of the Windows build under Wine: quietly, in a prefix that is set up once and
# then shared by every test, and bounded in time so that a hung Wine cannot hang a test run.
# WINEPREFIX may be given; by default it is a directory of this user's in the temporary folder.
set -eu
: "${WINEPREFIX:=${TMPDIR:-/tmp}/corvane-wine-$(id -u)}"
: "${WINEDEBUG:=-all}"
export WINEPREFIX WINEDEBUG

# The first start creates the prefix (wineboot); tests started together wait for it.
if [ ! -f "$WINEPREFIX/corvane-ready" ]; then
  (
    flock 9
    if [ ! -f "$WINEPREFIX/corvane-ready" ]; then
      timeout -k 10 300 wine wineboot --init >/dev/null 2>&1
      timeout -k 10 120 wineserver --wait
      touch "$WINEPREFIX/corvane-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
exec timeout -k 10 "${CORVANE_WINE_TIMEOUT:-600}" wine "$@"
