#!/usr/bin/env bash
# Remakes the pictures of the Windows program for the README: corvane.exe under Wine in a
# virtual desktop on an X display of its own, its dialog with two files typed in, and the
# problem box over the console. Needs the mingw build (cmake --workflow --preset mingw), Wine,
# Xvfb and ImageMagick.
#
#   docs/screenshots/make_windows_screenshots.sh [MINGW_BUILD_DIRECTORY]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../../build/mingw}")
corvane_exe=$build/run/corvane.exe
driver_exe=$build/tests/wine/dialog_driver.exe
write_fixtures=$build/host-tools/fixtures/write_wine_fixtures
desktop=680x440

. "$here/../../tests/wine/wine_session.sh"
start_wine_session corvane-screenshots
# Debian's Wine does not find its own fonts (Tahoma, and Marlett for the title bar buttons)
# unless they are in the prefix.
cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"

# Short Windows paths for the titles: C:\Corvane\corvane.exe choosing in C:\Maps.
drive_c=$WINEPREFIX/drive_c
mkdir "$drive_c/Corvane" "$drive_c/Maps" "$work/pause"
cp "$corvane_exe" "$drive_c/Corvane/"
"$write_fixtures" "$drive_c/Maps"

(cd "$drive_c/Maps" && timeout -k 10 120 wine explorer "/desktop=corvane,$desktop" "$driver_exe" \
   'C:\Corvane\corvane.exe' --new-console --choose '"good.u" "bad.u"' \
   --pause-in "Z:${work//\//\\}\\pause") >/dev/null 2>&1 &
driver_pid=$!

# picture STEP OUTPUT GEOMETRY|window: waits for the driver's pause, takes the screen (or the
# paused window's rectangle), and lets the driver go on.
picture() {
  local ready=$work/pause/$1.ready geometry=$3
  for _ in $(seq 600); do [ -s "$ready" ] && break; sleep 0.1; done
  [ -s "$ready" ] || { echo "the driver did not reach step $1"; exit 1; }
  if [ "$geometry" = window ]; then
    read -r left top right bottom <"$ready"
    geometry=$((right - left))x$((bottom - top))+$left+$top
  fi
  sleep 1  # drawn completely
  if [ -n "$2" ]; then
    import -window root "$work/screen.png"
    convert "$work/screen.png" -crop "$geometry" +repage -strip -colors 64 "PNG8:$here/$2"
    echo "wrote $here/$2"
  fi
  touch "$work/pause/$1.go"
}

picture 1 windows-dialog.png window
picture 2 windows-problem-box.png "$desktop+0+0"
picture 3 "" -
wait "$driver_pid"
