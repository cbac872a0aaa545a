#!/usr/bin/env bash
# Builds build/native (Linux, g++) and build/win32 (32-bit Windows, mingw-w64),
# and build/win64 where Wine runs no 32-bit code, after scripts/setup.sh when a
# package is missing. One line per step; the
# whole log only when a step fails.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$GLYPHWRIGHT_ROOT"

if ! missing=$(bash scripts/setup.sh --check); then
  echo "build.sh: $missing; running scripts/setup.sh"
  bash scripts/setup.sh
fi

jobs=$(nproc)
presets=(native win32)
emulated=ON
# A machine that runs no 32-bit code (some virtual machines): the 32-bit tree
# only for its executables, and the 64-bit one for the tests under Wine.
if ! wine_runs >/dev/null; then
  emulated=OFF
  presets+=(win64)
fi
for preset in "${presets[@]}"; do
  log="build/$preset.log"
  mkdir -p build
  echo "build.sh: $preset: configuring build/$preset"
  options=()
  [ "$preset" = win32 ] && options=(-DGLYPHWRIGHT_EMULATED_TESTS=$emulated)
  if ! cmake --preset "$preset" "${options[@]}" >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
  fi
  echo "build.sh: $preset: building with $jobs jobs (log: $log)"
  start=$SECONDS
  # Each finished target as it comes, so a long build shows where it is.
  if ! cmake --build --preset "$preset" -j "$jobs" 2>&1 | tee -a "$log" |
    sed -un 's/^\[ *[0-9]*%\] Built target \(.*\)/  built \1/p'; then
    cat "$log" >&2
    exit 1
  fi
  echo "build.sh: $preset: done in $((SECONDS - start)) s"
done
