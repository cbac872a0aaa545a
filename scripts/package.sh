#!/usr/bin/env bash
# Writes the release packages into dist/ with CPack, from the trees the tests
# run on (built first if missing):
#   glyphwright-V-win32.zip                the window, the companion, README.txt, LICENSE.txt
#   glyphwright-cli-V-linux-x86_64.tar.gz  bin/, share/man/man1/, the completion, share/doc/
#   glyphwright-cli_V_amd64.deb            the companion for dpkg -i
# V is the project's version (CMakeLists.txt); the install rules and CPack's
# settings are in cmake/release.cmake. Every time in them is SOURCE_DATE_EPOCH,
# by default the last commit's, so the same commit gives the same bytes.
#   scripts/package.sh [NATIVE_TREE WIN32_TREE DIST]   other trees, another folder
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$GLYPHWRIGHT_ROOT"

native=${1:-build/native}
win32=${2:-build/win32}
dist=${3:-dist}
if [ $# -eq 0 ]; then
  for file in "$native/glyphwright-cli" "$win32/glyphwright.exe" "$win32/glyphwright-cli.exe"; do
    [ -f "$file" ] || { bash scripts/build.sh; break; }
  done
fi
# dpkg-shlibdeps tells the .deb's Depends.
package_missing dpkg-dev && install_packages dpkg-dev
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
export SOURCE_DATE_EPOCH
# CPack gives the .deb's members (control.tar.gz, ...) the modes they have on
# disk: 0644 whatever the caller's umask, as dpkg-deb does.
umask 022

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$dist"
for tree in "$native" "$win32"; do
  out="$stage/${tree//\//_}"
  if ! cpack --config "$tree/CPackConfig.cmake" -B "$out" >"$out.log" 2>&1; then
    cat "$out.log" >&2
    echo "package.sh: cpack failed in $tree" >&2
    exit 1
  fi
  # CPack's External generator leaves its metadata beside the archive.
  for package in "$out"/*.zip "$out"/*.tar.gz "$out"/*.deb; do
    [ -f "$package" ] || continue
    mv -f "$package" "$dist/"
    echo "package.sh: $dist/${package##*/} ($(stat -c %s "$dist/${package##*/}") bytes)"
  done
done
