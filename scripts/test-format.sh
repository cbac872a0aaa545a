#!/usr/bin/env bash
# Every C++ source keeps the committed clang-format style.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$GLYPHWRIGHT_ROOT"

git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "test-format: every source is formatted"
