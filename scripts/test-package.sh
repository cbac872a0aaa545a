#!/usr/bin/env bash
# The release packages: their names and every version in them are the
# project's (CMakeLists.txt); each holds exactly the members it should, sorted,
# with fixed owners, modes and times; the programs in them are the tested
# ones (the Linux one stripped); the READMEs and the Debian files read as
# their formats want.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$GLYPHWRIGHT_ROOT"

bash scripts/package.sh >/dev/null
version=$(sed -n 's/^project(Glyphwright VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
win=glyphwright-$version-win32
linux=glyphwright-cli-$version-linux-x86_64
deb=glyphwright-cli_${version}_amd64.deb
epoch=$(git log -1 --format=%ct)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() {
  echo "test-package: $*" >&2
  status=1
}
expect() {
  local what=$1 want=$2 got=$3
  [ "$got" = "$want" ] || fail "$what:"$'\n'"$got"$'\n'"expected:"$'\n'"$want"
}

[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "no version in CMakeLists.txt's project(): '$version'"
for package in "$win.zip" "$linux.tar.gz" "$deb"; do
  [ -f "dist/$package" ] || fail "scripts/package.sh made no dist/$package"
done
[ "$status" -eq 0 ] || exit 1
expect "build/native/glyphwright-cli --version" "glyphwright-cli $version" "$(build/native/glyphwright-cli --version)"

# The zip: files only, in byte order of names, mode and time as laid down.
zip_time=$(TZ=UTC date -d "@$(((epoch + 1) / 2 * 2))" +%Y%m%d.%H%M%S) # DOS times are even seconds
expect "$win.zip holds" \
  "-rw-r--r-- $zip_time $win/LICENSE.txt
-rw-r--r-- $zip_time $win/README.txt
-rwxr-xr-x $zip_time $win/glyphwright-cli.exe
-rwxr-xr-x $zip_time $win/glyphwright.exe" \
  "$(zipinfo -T "dist/$win.zip" | awk '$1 ~ /^[-d]/ { print $1, $7, $8 }')"
unzip -q "dist/$win.zip" -d "$work/zip"
for exe in glyphwright.exe glyphwright-cli.exe; do
  cmp -s "$work/zip/$win/$exe" "build/win32/$exe" || fail "$exe in the zip is not the tested build/win32/$exe"
done
grep -aq "name=\"Glyphwright\" version=\"$version.0\"" "$work/zip/$win/glyphwright.exe" ||
  fail "the window's manifest does not name version $version.0"
readme=$work/zip/$win/README.txt
title="Glyphwright $version for Windows"
expect "README.txt's first lines" "$title"$'\r\n'"$(printf '=%.0s' $(seq ${#title}))"$'\r' "$(head -n 2 "$readme")"
[ "$(grep -c $'\r$' "$readme")" -eq "$(wc -l <"$readme")" ] || fail "README.txt has lines without CRLF"
! grep -q '@VERSION@' "$readme" || fail "README.txt still says @VERSION@"
expect "LICENSE.txt" "$(sed 's/$/\r/' LICENSE)" "$(cat "$work/zip/$win/LICENSE.txt")"

# The tarball: its folders too, in name order (as tar --sort=name), owned by 0.
expect "$linux.tar.gz holds" \
  "drwxr-xr-x 0/0 $linux/
drwxr-xr-x 0/0 $linux/bin/
-rwxr-xr-x 0/0 $linux/bin/glyphwright-cli
drwxr-xr-x 0/0 $linux/share/
drwxr-xr-x 0/0 $linux/share/bash-completion/
drwxr-xr-x 0/0 $linux/share/bash-completion/completions/
-rw-r--r-- 0/0 $linux/share/bash-completion/completions/glyphwright-cli
drwxr-xr-x 0/0 $linux/share/doc/
drwxr-xr-x 0/0 $linux/share/doc/glyphwright-cli/
-rw-r--r-- 0/0 $linux/share/doc/glyphwright-cli/LICENSE
-rw-r--r-- 0/0 $linux/share/doc/glyphwright-cli/README
drwxr-xr-x 0/0 $linux/share/man/
drwxr-xr-x 0/0 $linux/share/man/man1/
-rw-r--r-- 0/0 $linux/share/man/man1/glyphwright-cli.1" \
  "$(tar --numeric-owner -tvzf "dist/$linux.tar.gz" | awk '{ print $1, $2, $6 }')"
tar_time=$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
TZ=UTC tar --full-time -tvzf "dist/$linux.tar.gz" | awk -v t="$tar_time" '$4 " " $5 != t { bad = 1 } END { exit bad }' ||
  fail "$linux.tar.gz has times other than the last commit's ($tar_time)"
[ "$(head -c 10 "dist/$linux.tar.gz" | od -An -tx1 | tr -d ' \n')" = 1f8b0800000000000203 ] ||
  fail "$linux.tar.gz's gzip header holds a name or a time"
mkdir "$work/tar"
tar -C "$work/tar" -xzf "dist/$linux.tar.gz"
packed=$work/tar/$linux/bin/glyphwright-cli
expect "the packed companion's --version" "glyphwright-cli $version" "$("$packed" --version)"
if readelf -S "$packed" | grep -q '\.symtab\|\.comment'; then fail "the packed companion is not stripped"; fi
strip --remove-section=.comment -o "$work/tested" build/native/glyphwright-cli
cmp -s "$packed" "$work/tested" || fail "the packed companion is not the tested one, stripped"
cmp -s "$work/tar/$linux/share/man/man1/glyphwright-cli.1" docs/glyphwright-cli.1 || fail "the man page differs"
cmp -s "$work/tar/$linux/share/doc/glyphwright-cli/LICENSE" LICENSE || fail "the tarball's LICENSE differs"
readme=$work/tar/$linux/share/doc/glyphwright-cli/README
title="glyphwright-cli $version for Linux"
expect "README's first lines" "$title"$'\n'"$(printf '=%.0s' $(seq ${#title}))" "$(head -n 2 "$readme")"
! grep -q '@VERSION@' "$readme" || fail "README still says @VERSION@"

# The .deb: its members as dpkg-deb lists them, then its control, licence,
# changelog and man page as Debian reads them.
expect "$deb holds" \
  "drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/glyphwright-cli
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/bash-completion/
drwxr-xr-x root/root ./usr/share/bash-completion/completions/
-rw-r--r-- root/root ./usr/share/bash-completion/completions/glyphwright-cli
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/glyphwright-cli/
-rw-r--r-- root/root ./usr/share/doc/glyphwright-cli/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/glyphwright-cli/copyright
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/glyphwright-cli.1.gz" \
  "$(dpkg-deb -c "dist/$deb" | awk '{ print $1, $2, $6 }')"
dpkg-deb --fsys-tarfile "dist/$deb" >"$work/data.tar"
TZ=UTC tar --full-time -tvf "$work/data.tar" | awk -v t="$tar_time" '$4 " " $5 != t { bad = 1 } END { exit bad }' ||
  fail "$deb has times other than the last commit's ($tar_time)"
expect "$deb's control" "Package: glyphwright-cli
Version: $version
Architecture: amd64
Section: utils" "$(dpkg-deb -f "dist/$deb" Package Version Architecture Section)"
[[ "$(dpkg-deb -f "dist/$deb" Depends)" == "libc6 (>= "*")" ]] ||
  fail "$deb depends on: $(dpkg-deb -f "dist/$deb" Depends)"
mkdir "$work/deb"
tar -C "$work/deb" -xf "$work/data.tar"
cmp -s "$work/deb/usr/bin/glyphwright-cli" "$packed" || fail "the .deb's companion is not the tarball's"
doc=$work/deb/usr/share/doc/glyphwright-cli
expect "the copyright file's first line" "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
  "$(head -n 1 "$doc/copyright")"
grep -qx 'License: Expat' "$doc/copyright" || fail "the copyright file names no Expat licence"
grep -qx ' Permission is hereby granted, free of charge, to any person obtaining a copy' "$doc/copyright" ||
  fail "the copyright file lacks the licence's text"
expect "changelog.gz's first line" "glyphwright-cli ($version) unstable; urgency=medium" \
  "$(zcat "$doc/changelog.gz" | head -n 1)"
zcat "$work/deb/usr/share/man/man1/glyphwright-cli.1.gz" | cmp -s - docs/glyphwright-cli.1 ||
  fail "the .deb's man page is not docs/glyphwright-cli.1"
for gz in "$doc/changelog.gz" "$work/deb/usr/share/man/man1/glyphwright-cli.1.gz"; do
  [ "$(head -c 10 "$gz" | od -An -tx1 | tr -d ' \n')" = 1f8b0800000000000203 ] ||
    fail "${gz##*/}'s gzip header holds a name or a time"
done

# The changelog leaves room for the work in progress, then tells this version.
expect "CHANGELOG.md's first headings" "## [Unreleased]
## [$version] - " "$(grep '^## ' CHANGELOG.md | head -n 2 | sed 's/ - .*/ - /')"

[ "$status" -eq 0 ] && echo "test-package: $win.zip, $linux.tar.gz and $deb hold what they should"
exit $status
