#!/usr/bin/env bash
# Takes docs/screenshot.png: the window under Xvfb, inside Wine's virtual
# desktop, which draws the frame and caption as Windows would.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$GLYPHWRIGHT_ROOT"

exe=${1:-build/win32/glyphwright.exe}
out=docs/screenshot.png
[ -f "$exe" ] || bash scripts/build.sh
[ -f "$exe" ] || { echo "screenshot.sh: $exe is not built" >&2; exit 1; }

display=":$((200 + RANDOM % 50))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"
desktop_pid=""
cleanup() {
  [ -n "$desktop_pid" ] && kill "$desktop_pid" 2>/dev/null
  kill "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT
sleep 1
prepare_wine_prefix

wine explorer /desktop=Glyphwright,1024x768 "$exe" </dev/null >/dev/null 2>&1 &
desktop_pid=$!
# Wait for the desktop, then give the window time to be drawn inside it.
for _ in $(seq 1 60); do
  sleep 0.5
  if xwininfo -root -tree 2>/dev/null | grep -q 'Wine desktop'; then break; fi
done
sleep 4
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
