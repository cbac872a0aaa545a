#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing, packaging and the
# screenshot need, and says which; those already there are left alone.
#   scripts/setup.sh           install what is missing
#   scripts/setup.sh --check   list what is missing; exit 1 if anything is
set -euo pipefail
source "$(dirname "$0")/common.sh"

packages=(
  cmake make g++                          # the native tree
  g++-mingw-w64-i686                      # the 32-bit Windows tree
  googletest libgtest-dev libgmock-dev    # GoogleTest's source, built in each tree
  clang libclang-rt-14-dev clang-format   # the sanitizer and fuzz trees, the format check
  wine wine32:i386 fonts-wine             # the Windows tests, and Wine's own fonts
  xvfb xauth x11-utils xdotool imagemagick  # a display for them, and the screenshot
  groff-base zip unzip                    # the man page check, the release archives
)

# Where Wine, once installed, runs no 32-bit code (a machine that runs 64-bit
# code only): the 64-bit Windows tree and Wine's 64-bit side as well.
windows64=(g++-mingw-w64-x86-64 wine64)
needs_windows64() { ! package_missing wine32:i386 && ! wine_runs >/dev/null; }

if [ "${1:-}" = --check ]; then
  needs_windows64 && packages+=("${windows64[@]}")
  missing=()
  for pkg in "${packages[@]}"; do
    if package_missing "$pkg"; then missing+=("$pkg"); fi
  done
  [ ${#missing[@]} -eq 0 ] && exit 0
  echo "missing: ${missing[*]}"
  exit 1
fi
install_packages "${packages[@]}"
needs_windows64 && install_packages "${windows64[@]}"
echo "setup.sh: every package is installed"
