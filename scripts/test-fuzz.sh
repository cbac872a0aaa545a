#!/usr/bin/env bash
# Runs each fuzz target for a short, bounded time from the committed seeds; a crash fails.
# bench/fuzz.sh runs them for longer.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$GLYPHWRIGHT_ROOT"

seconds=${FUZZ_SECONDS:-20}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target scan_fuzz rewrite_fuzz one_pass_rewrite_fuzz >build/fuzz.log 2>&1 || { cat build/fuzz.log; exit 1; }

status=0
pids=()
for target in scan rewrite one_pass_rewrite; do
  # New finds go to a scratch folder, so the committed seeds stay as they are.
  work=$(mktemp -d)
  build/fuzz/fuzz/${target}_fuzz -max_total_time="$seconds" -max_len=4096 -print_final_stats=0 -close_fd_mask=3 \
    -artifact_prefix="build/fuzz/${target}-" "$work" "fuzz/corpus/$target" >"build/fuzz/$target.log" 2>&1 &
  pids+=($!)
done
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    status=1
    echo "fuzz target $i crashed:" >&2
  fi
done
for target in scan rewrite one_pass_rewrite; do
  grep -E '^Done|ERROR|SUMMARY' "build/fuzz/$target.log" | sed "s/^/$target: /"
done
exit $status
