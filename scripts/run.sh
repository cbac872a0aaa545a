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
if ! why=$(wine_runs); then
  echo "run.sh: Wine runs no 32-bit program on this machine ($why), so the window cannot start here;" >&2
  echo "  on Windows run $exe itself, or use the companion: build/native/glyphwright-cli --help" >&2
  exit 1
fi
prepare_wine_prefix
exec wine "$exe"
