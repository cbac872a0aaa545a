#!/usr/bin/env bash
# The whole native suite once more under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$GLYPHWRIGHT_ROOT"

cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$(nproc)" >build/sanitize.log 2>&1 || { cat build/sanitize.log; exit 1; }
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
log=build/sanitize-tests.log
status=0
ctest --test-dir build/sanitize -j "$(nproc)" --output-on-failure --timeout 600 >"$log" 2>&1 || status=1
tail -n 5 "$log"
# A failure's own words, which the last lines leave out.
[ "$status" -eq 0 ] || grep -aE 'FAIL|ERROR|Failure|runtime error|Sanitizer' "$log" | head -n 60
exit "$status"
