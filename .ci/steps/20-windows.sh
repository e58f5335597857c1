#!/usr/bin/env bash
# CI: the Windows programs. Cross-compiles corvane.exe, corvane-scan.exe and their tests with
# MinGW-w64 (statically linked), runs the unit tests under Wine, drives corvane.exe end to end
# under Wine on a virtual X display, and runs corvane-scan.exe's end-to-end cases under Wine
# (cmake --workflow --preset mingw does all of it).
set -euo pipefail
cd "$(dirname "$0")/../.."

scripts/install-deps windows

# One Wine prefix for the unit tests of this run, in a temporary directory; the end-to-end test
# makes its own.
scratch=$(mktemp -d)
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all
cleanup() {
  [ -d "$WINEPREFIX" ] && timeout 30 wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

timeout -k 30 900 cmake --workflow --preset mingw
