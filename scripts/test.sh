#!/usr/bin/env bash
# Installs what is missing, builds, runs every test (natively, and under Wine in
# Xvfb), and ends with the line "N passed, N failed, N skipped".
set -uo pipefail
source "$(dirname "$0")/common.sh"
cd "$GLYPHWRIGHT_ROOT"

bash scripts/build.sh || { echo "0 passed, 1 failed, 0 skipped"; exit 1; }
# Every program the tests run checks the scheduler's own argument as it goes.
export GLYPHWRIGHT_CHECKS=1

xvfb_pid=""
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  # Xvfb picks a display no other server holds and writes its number once it
  # takes connections: a busy machine may need more than any fixed pause.
  ready=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$ready" >/dev/null 2>&1 &
  xvfb_pid=$!
  until [ -s "$ready" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; do sleep 0.05; done
  export DISPLAY=":$(tr -d '\n' <"$ready")"
  rm -f "$ready"
fi
# The Windows programs run under Wine's 32-bit side; where it cannot run (a
# machine that runs 64-bit code only), the 64-bit tree runs under the 64-bit
# side instead, and the window's own tests cannot run at all.
wine_missing=""
windows_tree=win32
if ! wine_missing=$(wine_runs); then
  echo "WARNING: Wine runs no 32-bit program here ($wine_missing): the window's tests cannot run;" \
    "the engine and the companion run as a 64-bit Windows build instead"
  windows_tree=win64
  wine64_runs || windows_tree=""
fi
if [ -n "$windows_tree" ]; then
  loader=wine
  [ "$windows_tree" = win64 ] && loader=$WINE64
  prepare_wine_prefix "$loader"
  # One persistent server with its services up, started apart from ctest: a
  # service that inherits a test's output pipe would keep ctest waiting.
  (wineserver -p && "$loader" cmd /c exit) </dev/null >/dev/null 2>&1 || true
fi

results="build/test-results"
rm -rf "$results" && mkdir -p "$results"
passed=0
failed=0
skipped=0
# ctest reports each tree as one JUnit suite; add up its cases.
count_suite() {
  local file=$1 head tests failures skipped_here
  if [ ! -f "$file" ]; then failed=$((failed + 1)); return; fi
  # The suite's attributes stand on lines of their own.
  head=$(sed -n '/<testsuite/,/>/p' "$file" | tr '\n\t' '  ')
  tests=$(grep -o ' tests="[0-9]*"' <<<"$head" | grep -o '[0-9]*')
  failures=$(grep -o ' failures="[0-9]*"' <<<"$head" | grep -o '[0-9]*')
  skipped_here=$(grep -o ' skipped="[0-9]*"' <<<"$head" | grep -o '[0-9]*')
  passed=$((passed + ${tests:-0} - ${failures:-0} - ${skipped_here:-0}))
  failed=$((failed + ${failures:-0}))
  skipped=$((skipped + ${skipped_here:-0}))
}

run_tree() {
  local tree=$1 jobs=$2
  echo "== $tree"
  ctest --test-dir "build/$tree" -j "$jobs" --output-on-failure --timeout 600 \
    --output-junit "$GLYPHWRIGHT_ROOT/$results/$tree.xml" | tail -n 80
  count_suite "$results/$tree.xml"
}

run_tree native "$(nproc)"
# Without Wine's 32-bit side this tree runs the checks of its executables only.
run_tree win32 4
if [ "$windows_tree" = win64 ]; then
  run_tree win64 4
elif [ -z "$windows_tree" ]; then
  echo "== windows: NOT RUN: no Wine runs here"
  failed=$((failed + 1))
fi
if [ -n "$wine_missing" ]; then
  # The window's in-process cases, each counted as skipped.
  window_cases=$(cat tests/ui/*_test.cpp | grep -c '^TEST')
  skipped=$((skipped + window_cases))
fi

for extra in scripts/test-*.sh; do
  [ -f "$extra" ] || continue
  echo "== $extra"
  status=0
  bash "$extra" || status=$?
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
  elif [ "$status" -eq "$SKIPPED_STATUS" ]; then
    skipped=$((skipped + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $extra"
  fi
done

[ -z "$wine_missing" ] ||
  echo "NOT RUN on this machine: the window's $window_cases cases and the 32-bit programs under Wine ($wine_missing)"

echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
