#!/usr/bin/env bash
# The unit cases that need an ordinary user (root reads any folder and writes
# any file): run as nobody, in a folder of nobody's own, when we are root.
# Usage: unprivileged.sh CLI_UNIT_TESTS
set -euo pipefail
tests=$1
filter='Inputs.UnreadableFolderIsAProblemInItsPlace'
user_id=65534
if [ "$(id -u)" -ne 0 ]; then
  exec "$tests" --gtest_filter="$filter"
fi
home=$(mktemp -d "${TMPDIR:-/tmp}/glyphwright-units-nobody.XXXXXX")
trap 'rm -rf "$home"' EXIT
chmod 755 "$home"
cp "$tests" "$home/cli_unit_tests"
chown -R "$user_id:$user_id" "$home"
output=$(cd "$home" && setpriv --reuid=$user_id --regid=$user_id --clear-groups \
  env HOME="$home" TMPDIR="$home" ./cli_unit_tests --gtest_filter="$filter" 2>&1) || {
  echo "$output"
  exit 1
}
# A case that skipped itself proved nothing.
if grep -q 'SKIPPED' <<<"$output"; then
  echo "$output"
  exit 1
fi
echo "unprivileged: $filter passed as nobody"
