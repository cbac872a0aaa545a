#!/usr/bin/env bash
# The same commit built twice gives byte-identical release packages. Two fresh
# trees of the release targets alone, in folders of different names and
# lengths, the second built later, with another umask and time zone, then
# each packed by scripts/package.sh and compared byte for byte.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$GLYPHWRIGHT_ROOT"

for tool in cmake cpack i686-w64-mingw32-g++-posix dpkg-deb zip tar; do
  command -v "$tool" >/dev/null || { echo "test-reproducible: no $tool here: skipped"; exit "$SKIPPED_STATUS"; }
done
version=$(sed -n 's/^project(Glyphwright VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
packages=("glyphwright-$version-win32.zip" "glyphwright-cli-$version-linux-x86_64.tar.gz"
  "glyphwright-cli_${version}_amd64.deb")
jobs=$(nproc)

# build TREE: configures and builds the programs that ship, then packs them.
build() {
  local tree=$1 log="$1.log"
  rm -rf "$tree" && mkdir -p "$tree"
  {
    cmake --preset native -B "$tree/native" -DGLYPHWRIGHT_TESTS=OFF &&
      cmake --build "$tree/native" -j "$jobs" --target glyphwright-cli &&
      cmake --preset win32 -B "$tree/win32" -DGLYPHWRIGHT_TESTS=OFF &&
      cmake --build "$tree/win32" -j "$jobs" --target glyphwright glyphwright-cli &&
      bash scripts/package.sh "$tree/native" "$tree/win32" "$tree/dist"
  } >"$log" 2>&1 || { cat "$log" >&2; echo "test-reproducible: building $tree failed" >&2; exit 1; }
}

start=$SECONDS
build build/repro-a
(umask 0002 && TZ=Asia/Kolkata LC_ALL=C.UTF-8 build build/repro-b-other)
status=0
for package in "${packages[@]}"; do
  a=build/repro-a/dist/$package
  b=build/repro-b-other/dist/$package
  if [ ! -f "$a" ] || [ ! -f "$b" ]; then
    echo "test-reproducible: $package was not made in both trees" >&2
    status=1
  elif ! cmp "$a" "$b"; then
    echo "test-reproducible: $package differs between the two builds" >&2
    status=1
  fi
done
if [ "$status" -eq 0 ]; then
  echo "test-reproducible: ${packages[*]} byte-identical from two builds ($((SECONDS - start)) s)"
  rm -rf build/repro-a build/repro-b-other build/repro-a.log build/repro-b-other.log
fi
exit $status
