#!/usr/bin/env bash
# Installs the missing toolchain, then builds build/native (Linux) and build/win32 (32-bit Windows).
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$GLYPHWRIGHT_ROOT"

install_packages cmake g++ make clang clang-format libclang-rt-14-dev g++-mingw-w64-i686 wine wine32:i386 xvfb \
  imagemagick xauth

jobs=$(nproc)
for preset in native win32; do
  cmake --preset "$preset" >/dev/null
  # Quiet when it builds; the whole log when it does not.
  if ! cmake --build --preset "$preset" -j "$jobs" >"build/$preset.log" 2>&1; then
    cat "build/$preset.log" >&2
    exit 1
  fi
done
