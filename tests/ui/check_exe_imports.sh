#!/usr/bin/env bash
# glyphwright.exe imports system DLLs only: no runtime DLL of the toolchain.
set -euo pipefail
objdump=$1
exe=$2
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
