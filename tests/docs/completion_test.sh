#!/usr/bin/env bash
# The bash completion offers what each command takes, and only that:
#   completion_test.sh COMPLETION
set -uo pipefail
source "$1"
status=0

# The words offered for a command line whose last word is being typed.
offered() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _glyphwright_cli
  [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' '
}

expect() {
  local want=$1 got
  shift
  got=$(offered "$@")
  [ "$got" = "$want" ] || {
    echo "completion of '$*': got '$got', expected '$want'" >&2
    status=1
  }
}

expect "--changed " glyphwright-cli rewrite --ch
expect "--charset " glyphwright-cli scan --ch
expect "" glyphwright-cli undo --ch
expect "-q " glyphwright-cli scan -q
expect "" glyphwright-cli rewrite -q
expect "--dry-run " glyphwright-cli undo --d
expect "--dry-run " glyphwright-cli rewrite --dr
expect "" glyphwright-cli scan --dr
expect "--undo-log " glyphwright-cli rewrite --un
expect "ALL ANSI_CHARSET ARABIC_CHARSET " glyphwright-cli rewrite --from A
expect "ANSI_CHARSET ARABIC_CHARSET " glyphwright-cli rewrite --to A
expect "RUSSIAN_CHARSET " glyphwright-cli scan --charset ru
# "=" split off as bash does by default, and kept in the word.
expect "RUSSIAN_CHARSET " glyphwright-cli scan --charset = RU
expect "ANSI_CHARSET ARABIC_CHARSET " glyphwright-cli rewrite --to = A
expect "--charset=RUSSIAN_CHARSET " glyphwright-cli scan --charset=RU
expect "--to=ANSI_CHARSET --to=ARABIC_CHARSET " glyphwright-cli rewrite --to=a
expect "rewrite " glyphwright-cli re
[ "$status" -eq 0 ] && echo "completion_test: each command completes its own options and names"
exit $status
