#!/usr/bin/env bash
# Writes the release archives into dist/, from the trees the tests run on
# (built first if missing):
#   glyphwright-V-win32.zip                the window, the companion, README, licence
#   glyphwright-cli-V-linux-x86_64.tar.gz  bin/, share/man/man1/ (and the completion, the licence)
# V is what glyphwright-cli --version prints. Files carry the last commit's
# time, so the same sources give the same archives.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$GLYPHWRIGHT_ROOT"

cli=build/native/glyphwright-cli
win_files=(build/win32/glyphwright.exe build/win32/glyphwright-cli.exe)
for file in "$cli" "${win_files[@]}"; do
  [ -f "$file" ] || { bash scripts/build.sh; break; }
done
version=$("$cli" --version | awk '{ print $2 }')
[ -n "$version" ] || { echo "package.sh: no version from $cli --version" >&2; exit 1; }
epoch=$(git log -1 --format=%ct 2>/dev/null || date +%s)

mkdir -p dist
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# Windows: both programs are stripped as they are linked; copied as they are.
win_name=glyphwright-$version-win32
mkdir "$stage/$win_name"
cp "${win_files[@]}" "$stage/$win_name/"
sed "s/@VERSION@/$version/; s/\$/\r/" docs/release-readme.txt >"$stage/$win_name/README.txt"
sed 's/$/\r/' LICENSE >"$stage/$win_name/LICENSE.txt"

# Linux: the install rules, with a stripped copy of the tested program.
linux_name=glyphwright-cli-$version-linux-x86_64
cmake --install build/native --prefix "$stage/$linux_name" --strip >/dev/null
install -D -m 644 LICENSE "$stage/$linux_name/share/doc/glyphwright-cli/LICENSE"

find "$stage" -exec touch -h -d "@$epoch" {} +
rm -f "dist/$win_name.zip" "dist/$linux_name.tar.gz"
(cd "$stage" && find "$win_name" -type f | LC_ALL=C sort | zip -X -q -@ "$GLYPHWRIGHT_ROOT/dist/$win_name.zip")
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" -cf - "$linux_name" |
  gzip -n -9 >"dist/$linux_name.tar.gz"
for archive in "dist/$win_name.zip" "dist/$linux_name.tar.gz"; do
  echo "package.sh: $archive ($(stat -c %s "$archive") bytes)"
done
