#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window under Wine on your display.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$GLYPHWRIGHT_ROOT"

bash scripts/build.sh
exe=build/win32/glyphwright.exe
if [ ! -f "$exe" ]; then
  echo "The window is not built yet. Use the companion:"
  echo "  build/native/glyphwright-cli scan FILE"
  echo "  build/native/glyphwright-cli rewrite --from NAME --to NAME FILE"
  exit 0
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "run.sh: no display (DISPLAY is not set); start it from a desktop session, or use the companion:" >&2
  echo "  build/native/glyphwright-cli --help" >&2
  exit 1
fi
prepare_wine_prefix
exec wine "$exe"
