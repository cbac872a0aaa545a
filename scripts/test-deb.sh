#!/usr/bin/env bash
# The .deb as a user meets it: lintian finds nothing to say about it; dpkg -i
# puts the companion into /usr, where it runs from PATH, scans and rewrites a
# hand-made file, its man page reads and its completion loads; dpkg -r takes
# all of it away again, so that the machine is left as it was.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$GLYPHWRIGHT_ROOT"

skip() {
  echo "test-deb: $*: skipped"
  exit "$SKIPPED_STATUS"
}
command -v dpkg >/dev/null || skip "no dpkg here"
[ "$(id -u)" -eq 0 ] || skip "dpkg -i needs root"
[ "$(dpkg --print-architecture)" = amd64 ] || skip "the package is for amd64"
# One install at a time on this machine: another run of the suite may be at this step.
exec 9>"${TMPDIR:-/tmp}/glyphwright-test-deb.lock"
flock 9
# Never over a copy installed before, nor over files dpkg would take over.
dpkg-query -W glyphwright-cli >/dev/null 2>&1 && skip "glyphwright-cli is installed already"
for path in /usr/bin/glyphwright-cli /usr/share/man/man1/glyphwright-cli.1.gz \
  /usr/share/bash-completion/completions/glyphwright-cli /usr/share/doc/glyphwright-cli; do
  [ ! -e "$path" ] || skip "$path exists already"
done

version=$(sed -n 's/^project(Glyphwright VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
deb=dist/glyphwright-cli_${version}_amd64.deb
bash scripts/package.sh >/dev/null
[ -f "$deb" ] || { echo "test-deb: scripts/package.sh made no $deb" >&2; exit 1; }
work=$(mktemp -d)
installed=""
cleanup() {
  [ -z "$installed" ] || dpkg -r glyphwright-cli >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
status=0
fail() {
  echo "test-deb: $*" >&2
  status=1
}

# Every tag, down to the pedantic and experimental ones (its warning about
# running as root goes to stderr).
package_missing lintian && install_packages lintian
lintian_status=0
said=$(lintian --display-info --display-experimental --pedantic --fail-on error,warning,info,pedantic \
  "$deb" 2>"$work/lintian.err") || lintian_status=$?
if [ "$lintian_status" -ne 0 ] || [ -n "$said" ]; then
  fail "lintian (exit $lintian_status): $said $(grep -v 'running with root privileges' "$work/lintian.err")"
fi

# Images that leave out documentation (path-exclude in dpkg.cfg.d) keep ours.
dpkg -i --path-include='/usr/share/man/*' --path-include='/usr/share/doc/glyphwright-cli/*' "$deb" \
  >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; exit 1; }
installed=yes
[ "$(dpkg-query -W -f='${Status} ${Version}' glyphwright-cli)" = "install ok installed $version" ] ||
  fail "dpkg tells: $(dpkg-query -W -f='${Status} ${Version}' glyphwright-cli)"
want_files="/usr/bin/glyphwright-cli
/usr/share/bash-completion/completions/glyphwright-cli
/usr/share/doc/glyphwright-cli/changelog.gz
/usr/share/doc/glyphwright-cli/copyright
/usr/share/man/man1/glyphwright-cli.1.gz"
got_files=$(dpkg -L glyphwright-cli | while read -r path; do [ -d "$path" ] || echo "$path"; done | LC_ALL=C sort)
[ "$got_files" = "$want_files" ] || fail "installed files:"$'\n'"$got_files"$'\n'"expected:"$'\n'"$want_files"

[ "$(command -v glyphwright-cli)" = /usr/bin/glyphwright-cli ] || fail "glyphwright-cli on PATH: $(command -v glyphwright-cli)"
[ "$(/usr/bin/glyphwright-cli --version)" = "glyphwright-cli $version" ] ||
  fail "--version printed: $(/usr/bin/glyphwright-cli --version)"
# Two records: RUSSIAN_CHARSET (0xCC) at offset 2, ANSI_CHARSET (0) at 15.
printf 'ab\xcc\x03\x02\x01\x22\x05Arialzz\x00\x03\x02\x01\x22\x0dMS Sans Serif' >"$work/form.res"
cp "$work/form.res" "$work/before.res"
rows=$(cd "$work" && /usr/bin/glyphwright-cli scan form.res)
[ "$rows" = $'2\tArial\tRUSSIAN_CHARSET\n15\tMS Sans Serif\tANSI_CHARSET' ] || fail "scan printed: $rows"
(cd "$work" && /usr/bin/glyphwright-cli rewrite --from ANSI_CHARSET --to RUSSIAN_CHARSET form.res >/dev/null 2>&1) ||
  fail "rewrite failed"
# cmp -l: the 1-based position, then the old and new bytes in octal.
changed=$(cmp -l "$work/before.res" "$work/form.res" | awk '{ print $1, $2, $3 }' || true)
[ "$changed" = "16 0 314" ] || fail "rewrite changed: $changed"

[ "$(man -w glyphwright-cli 2>&1)" = /usr/share/man/man1/glyphwright-cli.1.gz ] ||
  fail "man finds: $(man -w glyphwright-cli 2>&1)"
name=$(MANWIDTH=200 man -l /usr/share/man/man1/glyphwright-cli.1.gz 2>&1 | sed -n '/^NAME$/{n;s/^ *//;p;q}')
[ "$name" = "glyphwright-cli - list and rewrite the charset byte of the font records in any file" ] ||
  fail "the man page's NAME reads: $name"
completion=$(bash -c 'source /usr/share/bash-completion/completions/glyphwright-cli && complete -p glyphwright-cli' 2>&1)
[[ "$completion" == "complete "*" glyphwright-cli" ]] || fail "the completion registers: $completion"

dpkg -r glyphwright-cli >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -r failed"; }
installed=""
! dpkg-query -W glyphwright-cli >/dev/null 2>&1 || fail "dpkg still knows: $(dpkg-query -W -f='${Status}' glyphwright-cli)"
for path in $want_files /usr/share/doc/glyphwright-cli; do
  [ ! -e "$path" ] || fail "$path is left after dpkg -r"
done

[ "$status" -eq 0 ] && echo "test-deb: $deb is lintian-clean, installs, runs, reads and goes away"
exit $status
