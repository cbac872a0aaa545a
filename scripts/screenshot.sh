#!/usr/bin/env bash
# Takes docs/screenshot.png: the window under Xvfb, inside Wine's virtual
# desktop (which draws the frame and caption as Windows would), after Open on
# docs/fixtures/order-entry.dfm and a choice of charsets, driven by xdotool.
# A Wine prefix of its own, so that the forms folder stays out of the tests'
# prefix; like every prefix of ours it has Wine's own fonts (scripts/common.sh).
set -euo pipefail
export WINEPREFIX="$(cd "$(dirname "$0")/.." && pwd)/build/wineprefix-screenshot"
source "$(dirname "$0")/common.sh"
cd "$GLYPHWRIGHT_ROOT"

exe=${1:-build/win32/glyphwright.exe}
out=docs/screenshot.png
fixture=docs/fixtures/order-entry.dfm
[ -f "$exe" ] || bash scripts/build.sh
[ -f "$exe" ] || { echo "screenshot.sh: $exe is not built" >&2; exit 1; }
install_packages fonts-wine xdotool x11-utils imagemagick xvfb

display=":$((200 + RANDOM % 50))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"
desktop_pid=""
cleanup() {
  # The desktop has ended by now when all went well: a kill that finds nothing is no failure.
  [ -z "$desktop_pid" ] || kill "$desktop_pid" 2>/dev/null || true
  wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
sleep 1
if ! why=$(wine_runs); then
  echo "screenshot.sh: Wine runs no 32-bit program on this machine ($why): no screenshot here" >&2
  exit 1
fi
prepare_wine_prefix
mkdir -p "$WINEPREFIX/drive_c/forms"
cp "$fixture" "$WINEPREFIX/drive_c/forms/"

wine explorer /desktop=Glyphwright,1024x768 "$exe" </dev/null >/dev/null 2>&1 &
desktop_pid=$!
for _ in $(seq 1 60); do
  sleep 0.5
  if xwininfo -root -tree 2>/dev/null | grep -q 'Wine desktop'; then break; fi
done
sleep 4

# Screen points of MainForm's controls (the form stands at 452,222).
click() {
  xdotool mousemove "$1" "$2" click 1
  sleep "${3:-0.5}"
}
click 512 263 3                  # Открыть: the open dialog comes up
xdotool type --delay 20 'C:\forms\order-entry.dfm'
xdotool key Return
sleep 3
click 640 422                    # the from box: ANSI_CHARSET, one below ALL
xdotool key Down
click 880 422                    # the to box: RUSSIAN_CHARSET, 16 below ANSI_CHARSET
xdotool key --delay 50 $(printf 'Down %.0s' $(seq 1 16))
click 700 300 1                  # a row of the list, which takes the focus
mkdir -p docs
# MainForm's outer rectangle with a small margin around it.
import -window root -crop 580x290+432+202 +repage "$out"
# Close it as a user would (Alt+F4 goes to the active window, MainForm);
# the desktop ends with its last program.
xdotool key alt+F4 >/dev/null 2>&1 || true
for _ in $(seq 1 20); do
  kill -0 "$desktop_pid" 2>/dev/null || break
  sleep 0.5
done
echo "wrote $out"
