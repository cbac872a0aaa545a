#!/usr/bin/env bash
# The man page documents exactly the options --help lists, and the bash
# completion offers exactly those:
#   man_matches_help.sh CLI MAN_PAGE COMPLETION
# Every spelling -x or --long counts; in the man page those of its SYNOPSIS,
# COMMANDS and OPTIONS sections (the examples also name other tools' options).
set -euo pipefail
cli=$1
man_page=$2
completion=$3
# Exits with this when the companion predates the batch options, so the
# check waits for them instead of failing (ctest SKIP_RETURN_CODE).
readonly kSkip=77

options_in() {
  grep -oE '(^|[^A-Za-z0-9_\\-])--?[A-Za-z0-9][A-Za-z0-9-]*' | sed -E 's/^[^-]*//' |
    grep -E '^(-[A-Za-z0-9]|--[A-Za-z0-9][A-Za-z0-9-]*)$' | sort -u
}

help_text=$("$cli" --help)
if ! grep -q -- '--threads' <<<"$help_text"; then
  echo "man_matches_help: this companion's --help has no --threads; skipped until the batch options land"
  exit $kSkip
fi
help_options=$(options_in <<<"$help_text")
man_options=$(groff -man -Tascii -rLL=200n -P-cbou "$man_page" |
  sed -n '/^SYNOPSIS$/,/^[A-Z]/p; /^COMMANDS$/,/^OUTPUT$/p' | options_in)
completion_options=$(bash -c 'source "$1"; printf "%s\n" "${_glyphwright_cli_options[@]}"' _ "$completion" | sort -u)

status=0
report() {
  local what=$1 only_first only_second
  only_first=$(comm -23 <(echo "$2") <(echo "$3"))
  only_second=$(comm -13 <(echo "$2") <(echo "$3"))
  if [ -n "$only_first$only_second" ]; then
    echo "$what differ:" >&2
    [ -z "$only_first" ] || echo "  only in --help: $(tr '\n' ' ' <<<"$only_first")" >&2
    [ -z "$only_second" ] || echo "  only in the other: $(tr '\n' ' ' <<<"$only_second")" >&2
    status=1
  fi
}
report "--help and the man page" "$help_options" "$man_options"
report "--help and the bash completion" "$help_options" "$completion_options"
[ "$status" -eq 0 ] && echo "man_matches_help: $(wc -l <<<"$help_options") options, the same in all three"
exit $status
