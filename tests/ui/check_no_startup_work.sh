#!/usr/bin/env bash
# glyphwright.exe links no C runtime start-up code, so nothing of the window
# may need it: a static constructor or destructor, thread-local data, or an
# exit handler would silently never run. Checks the objects it is linked from.
set -euo pipefail
objdump=$1
nm=$2
shift 2
status=0
for file in "$@"; do
  sections=$("$objdump" -h "$file" | awk '$2 ~ /^\.(ctors|dtors|tls|CRT)/ { print $2 }' | sort -u)
  if [ -n "$sections" ]; then
    echo "$file: start-up sections: $(tr '\n' ' ' <<<"$sections")" >&2
    status=1
  fi
  needs=$("$nm" -u "$file" 2>/dev/null | awk '{ print $NF }' |
    grep -E '^_*(atexit|_onexit|__cxa_atexit|__main|__emutls_get_address|_tls_index)$' | sort -u || true)
  if [ -n "$needs" ]; then
    echo "$file: needs the runtime's start-up: $(tr '\n' ' ' <<<"$needs")" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "no start-up work in $# files"
exit $status
