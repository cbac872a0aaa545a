#!/usr/bin/env bash
# A Windows program keeps ASLR and DEP whatever its size work does to the
# link: both flags set, and relocations present for the loader to move it by.
set -euo pipefail
objdump=$1
exe=$2
headers=$("$objdump" -p "$exe")
status=0
for flag in DYNAMIC_BASE NX_COMPAT; do
  grep -qw "$flag" <<<"$headers" || { echo "$exe: $flag is not set" >&2; status=1; }
done
# "Entry 5 RVA SIZE Base Relocation Directory": a size of 0 would pin the image.
relocations=$(awk '/^Entry 5 / { print $4 }' <<<"$headers")
if [ -z "$relocations" ] || [ $((16#$relocations)) -eq 0 ]; then
  echo "$exe: no base relocations, so the loader cannot move it" >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "ASLR and DEP on, relocations: $((16#$relocations)) bytes"
exit $status
