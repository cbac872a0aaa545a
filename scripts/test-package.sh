#!/usr/bin/env bash
# The release archives: their names carry the companion's version, each has
# one top folder with exactly the files it should, and the programs in them
# are the tested ones (the Linux one stripped).
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$GLYPHWRIGHT_ROOT"

bash scripts/package.sh >/dev/null
version=$(build/native/glyphwright-cli --version | awk '{ print $2 }')
win=glyphwright-$version-win32
linux=glyphwright-cli-$version-linux-x86_64
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() {
  echo "test-package: $*" >&2
  status=1
}

expect_listing() {
  local what=$1 want=$2 got=$3
  [ "$got" = "$want" ] || fail "$what holds:"$'\n'"$got"$'\n'"expected:"$'\n'"$want"
}

unzip -q "dist/$win.zip" -d "$work/zip"
expect_listing "$win.zip" "$(printf "$win/%s\n" LICENSE.txt README.txt glyphwright-cli.exe glyphwright.exe)" \
  "$(cd "$work/zip" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)"
for exe in glyphwright.exe glyphwright-cli.exe; do
  cmp -s "$work/zip/$win/$exe" "build/win32/$exe" || fail "$exe in the zip is not the tested build/win32/$exe"
done

mkdir "$work/tar"
tar -C "$work/tar" -xzf "dist/$linux.tar.gz"
expect_listing "$linux.tar.gz" \
  "$(printf "$linux/%s\n" bin/glyphwright-cli share/bash-completion/completions/glyphwright-cli \
    share/doc/glyphwright-cli/LICENSE share/man/man1/glyphwright-cli.1)" \
  "$(cd "$work/tar" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)"
packed=$work/tar/$linux/bin/glyphwright-cli
[ "$("$packed" --version)" = "glyphwright-cli $version" ] || fail "the packed companion's version differs"
if readelf -S "$packed" | grep -q '\.symtab'; then fail "the packed companion is not stripped"; fi
strip -o "$work/tested" build/native/glyphwright-cli
cmp -s "$packed" "$work/tested" || fail "the packed companion is not the tested one, stripped"
cmp -s "$work/tar/$linux/share/man/man1/glyphwright-cli.1" docs/glyphwright-cli.1 || fail "the man page differs"

[ "$status" -eq 0 ] && echo "test-package: $win.zip and $linux.tar.gz hold what they should"
exit $status
