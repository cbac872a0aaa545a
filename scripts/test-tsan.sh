#!/usr/bin/env bash
# The companion's tests once more under ThreadSanitizer: its unit tests, its
# contract cases and the model's cases. Left out: the cases that take a bus
# error on purpose (a file cut short under a live mapping: the unit tests named
# so, and the contract cases of truncated files, which one thread reads through
# a mapping), which ThreadSanitizer's own signal handling cannot run; the other
# builds run them.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$GLYPHWRIGHT_ROOT"

cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$(nproc)" >build/tsan.log 2>&1 || { cat build/tsan.log; exit 1; }
# A report fails the run with an exit status of its own, which every test sees.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
status=0
build/tsan/tests/cli_units/cli_unit_tests --gtest_brief=1 \
  --gtest_filter='-*BusError*' ||
  status=1
log=build/tsan-tests.log
ctest --test-dir build/tsan -j "$(nproc)" --output-on-failure --timeout 600 -R '^(cli|model)\.' -E '^cli\.truncated$' \
  >"$log" 2>&1 || status=1
tail -n 20 "$log"
# A failure's own words, which the last lines leave out.
[ "$status" -eq 0 ] || grep -aE 'FAIL|ERROR|Failure|ThreadSanitizer' "$log" | head -n 60
exit "$status"
