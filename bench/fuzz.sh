#!/usr/bin/env bash
# The fuzz targets for longer: bench/fuzz.sh [SECONDS per target, default 600].
# Finds are kept in build/fuzz/corpus-*; crashes land in build/fuzz/<target>-crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target scan_fuzz rewrite_fuzz one_pass_rewrite_fuzz
for target in scan rewrite one_pass_rewrite; do
  mkdir -p "build/fuzz/corpus-$target"
  build/fuzz/fuzz/${target}_fuzz -max_total_time="$seconds" -max_len=70000 -close_fd_mask=3 -jobs="$(nproc)" -workers="$(nproc)" \
    -artifact_prefix="build/fuzz/${target}-" "build/fuzz/corpus-$target" "fuzz/corpus/$target"
done
