#!/usr/bin/env bash
# The window's read-only case as an unprivileged user: under Wine root may
# write a read-only file, so the in-process test skips itself there. This
# runs it as nobody, in a Wine prefix of nobody's own.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$GLYPHWRIGHT_ROOT"

tests=${GLYPHWRIGHT_UI_TESTS:-build/win32/tests/ui/ui_tests.exe}
case_name=Commands.ReadOnlyFileIsReportedAndLeftAlone
user_id=65534
[ -f "$tests" ] || { echo "test-window-readonly: $tests is not built" >&2; exit 1; }
if ! why=$(wine_runs); then
  echo "test-window-readonly: NOT RUN: wine: $why"
  exit "$SKIPPED_STATUS"
fi
[ -n "${DISPLAY:-}" ] || { echo "test-window-readonly: no display" >&2; exit 1; }
if [ "$(id -u)" -ne 0 ]; then
  # Not root: the case runs for real in the ordinary test run already.
  echo "test-window-readonly: not root, nothing more to check"
  exit 0
fi

# The checkout may lie where nobody cannot reach (a private temp folder), so
# nobody gets a folder of its own with a copy of the (static) test program.
home=$(mktemp -d "${TMPDIR:-/tmp}/glyphwright-nobody.XXXXXX")
chmod 755 "$home"
cp "$tests" "$home/ui_tests.exe"
chown -R "$user_id:$user_id" "$home"
prefix="$home/prefix"
as_nobody() {
  setpriv --reuid=$user_id --regid=$user_id --clear-groups \
    env HOME="$home" WINEPREFIX="$prefix" WINEDEBUG=-all DISPLAY="$DISPLAY" WINEDLLOVERRIDES="$WINEDLLOVERRIDES" "$@"
}
# nobody's own server, and its folder, go when the check is over.
trap 'as_nobody wineserver -k >/dev/null 2>&1 || true; rm -rf "$home"' EXIT
as_nobody wineboot --init </dev/null >/dev/null 2>&1 || true
as_nobody wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 || true
as_nobody wineserver -w || true

output=$(as_nobody wine "$home/ui_tests.exe" --gtest_filter="$case_name" </dev/null 2>&1) || {
  echo "$output"
  exit 1
}
if ! grep -q '\[  PASSED  \] 1 test' <<<"$output" || grep -q 'SKIPPED' <<<"$output"; then
  echo "$output"
  echo "test-window-readonly: the case did not run as an unprivileged user" >&2
  exit 1
fi
echo "test-window-readonly: $case_name passed as uid $user_id"
