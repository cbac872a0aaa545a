#!/usr/bin/env bash
# Times Open and Execute through the real window under Wine on a file of
# 100,000 font records (best of three). Builds its own tree, build/bench-win32.
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
cd "$GLYPHWRIGHT_ROOT"

tree=build/bench-win32
cmake -S . -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$GLYPHWRIGHT_ROOT/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
cmake --build "$tree" --target window_bench -j "$(nproc)" >/dev/null

xvfb_pid=""
if [ -z "${DISPLAY:-}" ]; then
  display=":$((250 + RANDOM % 50))"
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY="$display"
  trap 'kill "$xvfb_pid" 2>/dev/null' EXIT
  sleep 1
fi
prepare_wine_prefix
wine "$tree/bench/window_bench.exe" 2> >(grep -v 'Read access denied' >&2)
