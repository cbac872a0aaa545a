#!/usr/bin/env bash
# The man page renders without a single groff warning.
set -euo pipefail
warnings=$(groff -man -ww -z "$1" 2>&1)
if [ -n "$warnings" ]; then
  echo "$warnings" >&2
  exit 1
fi
echo "man_page_lint: no warnings"
