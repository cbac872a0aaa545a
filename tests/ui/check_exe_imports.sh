#!/usr/bin/env bash
# A Windows program imports system DLLs only: no runtime DLL of the toolchain;
# and, given a size, it is no larger.
set -euo pipefail
objdump=$1
exe=$2
max_size=${3:-}
if [ -n "$max_size" ]; then
  size=$(stat -c %s "$exe")
  [ "$size" -le "$max_size" ] || { echo "$exe is $size bytes, more than $max_size" >&2; exit 1; }
fi
allowed='^(kernel32|user32|gdi32|comctl32|comdlg32|msvcrt|advapi32|shell32)\.dll$'
imports=$("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
[ -n "$imports" ] || { echo "no import table found in $exe" >&2; exit 1; }
bad=$(grep -Ev "$allowed" <<<"$imports" || true)
if [ -n "$bad" ]; then
  echo "imports that are not system DLLs:" >&2
  echo "$bad" >&2
  exit 1
fi
echo "imports: $(tr '\n' ' ' <<<"$imports")"
