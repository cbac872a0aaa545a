#!/usr/bin/env bash
# End-to-end cases of glyphwright-cli, one group per run:
#   cli_test.sh GROUP CLI [EMULATOR...]
# The emulator (wine for the Windows tree) runs the program; the cases are the same.
set -uo pipefail
group=$1
cli=$(realpath "$2")
script=$(realpath "$0")
shift 2
launcher=("$@" "$cli")
export LC_ALL=C.UTF-8  # so that Wine hands UTF-8 file names over as they are
export WINEDEBUG=${WINEDEBUG:--all}
# The project's own prefix, as the test scripts use, unless one is given.
export WINEPREFIX=${WINEPREFIX:-$(cd "$(dirname "$0")/../.." && pwd)/build/wineprefix}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

failures=0
fail() {
  echo "FAIL [$group] $*" >&2
  failures=$((failures + 1))
}

# Runs the program; leaves the exit code in $status and its streams in files.
run() {
  "${launcher[@]}" "$@" >out 2>err </dev/null
  status=$?
}

expect_status() {
  [ "$status" -eq "$1" ] || fail "$2: exit code $status, expected $1; stderr: $(head -c 300 err)"
}

# Expected rows, each given as fields joined by '|'.
expect_rows() {
  local what=$1
  shift
  if [ $# -eq 0 ]; then : >want; else printf '%s\n' "$@" | tr '|' '\t' >want; fi
  cmp -s want out || fail "$what: stdout differs:"$'\n'"$(diff <(od -c want) <(od -c out) | head -20)"
}

expect_no_output() { [ ! -s out ] || fail "$1: stdout should be empty, has: $(head -c 200 out)"; }

# The last stderr line, for the summary.
expect_last_message() {
  local last
  last=$(tail -n 1 err)
  [ "$last" = "$1" ] || fail "$2: last stderr line is '$last', expected '$1'"
}

# A message that names the file and gives a reason after it.
expect_file_message() {
  local line
  line=$(grep -F -- "$1" err | head -n 1)
  [[ "$line" == "glyphwright-cli: $1: "?* ]] || fail "$2: no message naming '$1' with a reason: $(cat err)"
}

# cmp -l of two files: the 1-based offsets and octal bytes that differ.
expect_changed_bytes() {
  local diffs
  diffs=$(cmp -l "$1" "$2" | tr -s ' ' | sed 's/^ //' | tr '\n' ';')
  [ "$diffs" = "$3" ] || fail "$4: changed bytes of $2 are '$diffs', expected '$3'"
}

signature='\x03\x02\x01\x22'

# What the model (tests/model, written apart from the program) says a command line must print, run here
# before the program runs; --after FILE WANT writes the bytes FILE must hold afterwards into WANT.
model_expects() {
  local as=()
  [ "${#launcher[@]}" -eq 1 ] || as=(--windows)
  python3 "$(dirname "$script")/../model/expected_run.py" "${as[@]}" "$@"
}

# a.bin: ANSI 'A' at 0, 'zz', RUSSIAN 'B' at 9, ANSI 'C' at 16. b.bin: ANSI 'DE' at 1.
make_pair() {
  printf "\\x00${signature}\\x01Azz\\xcc${signature}\\x01B\\x00${signature}\\x01C" >a.bin
  printf "q\\x00${signature}\\x02DE" >b.bin
  cp a.bin a.orig
  cp b.bin b.orig
}

group_scan() {
  # A signature at offset 0 has no charset byte; an empty face; a face cut by the end.
  printf "${signature}pad\\x00${signature}\\x05Arial\\x05${signature}\\x00\\xcc${signature}\\x0aabc" >f.bin
  run scan f.bin
  expect_status 0 "scan"
  expect_rows "scan" '7|Arial|ANSI_CHARSET' '18||???' '24|abc|RUSSIAN_CHARSET'

  : >empty.bin
  run scan empty.bin
  expect_status 1 "empty file"  # as grep: nothing selected
  expect_no_output "empty file"

  # 60,000 rows: records straddle the 64 KiB blocks, output passes the 1 MiB buffer.
  printf "\\xcc${signature}\\x04Abcd%.0s" $(seq 60000) >dense.bin
  run scan dense.bin
  expect_status 0 "dense file"
  seq 0 10 599990 | awk '{ print $1 "\tAbcd\tRUSSIAN_CHARSET" }' >want
  cmp -s want out || fail "dense file: rows differ from the expected 60000: $(cmp want out)"
}

group_escaping() {
  # The face: A 00 5C 7F FF 09 0A 20 7E 22
  printf "\\x00${signature}\\x0aA\\x00\\\\\\x7f\\xff\\t\\n ~\"" >face.bin
  run scan face.bin
  expect_status 0 "escaped face"
  expect_rows "escaped face" '0|A\x00\\\x7f\xff\x09\x0a ~"|ANSI_CHARSET'
  # The escaped text reads back as the very bytes.
  local face
  face=$(cut -f 2 out)
  printf '%b' "$face" >decoded
  tail -c 10 face.bin >stored
  cmp -s stored decoded || fail "escaped face does not read back: $(od -An -tx1 decoded)"

  # Every byte value but 0xFF in one 255-byte face, each escaped the one right way.
  local byte format="" want_face=""
  for ((byte = 0; byte < 255; byte++)); do
    format+=$(printf '\\x%02x' "$byte")
    if ((byte == 0x5c)); then
      want_face+='\\'
    elif ((byte >= 0x20 && byte <= 0x7e)); then
      want_face+=$(printf "\\x$(printf %02x "$byte")")
    else
      want_face+=$(printf '\\x%02x' "$byte")
    fi
  done
  printf "\\xff${signature}\\xff${format}" >all.bin
  run scan all.bin
  printf '0\t%s\tOEM_CHARSET\n' "$want_face" >want  # the face holds a '|'
  cmp -s want out || fail "every byte in a face:"$'\n'"$(diff want out)"

  # A byte to escape after eight plain ones, where whole words are copied at once.
  local cases=(
    # byte | as printed
    '\x00|\x00' '\x1f|\x1f' '\x7f|\x7f' '\x80|\x80' '\xff|\xff' '\\|\\' '\x20| ' '\x7e|~'
  )
  local row raw printed offset=0
  : >words.bin
  : >want
  for row in "${cases[@]}"; do
    IFS='|' read -r raw printed <<<"$row"
    printf "\\xcc${signature}\\x10ABCDEFGHabc${raw}defg" >>words.bin
    printf '%d\tABCDEFGHabc%sdefg\tRUSSIAN_CHARSET\n' "$offset" "$printed" >>want
    offset=$((offset + 22))  # 6 bytes of record head, 16 of face
  done
  run scan words.bin
  cmp -s want out || fail "escaped byte after a plain word:"$'\n'"$(diff want out)"
}

group_file_errors() {
  mkdir folder
  local cases=(
    # exit code (scan's as grep's: 2 for trouble) | arguments | the name the message gives
    "2|scan missing.bin|missing.bin"
    "2|scan folder|folder"
    "1|rewrite --from ALL --to ANSI_CHARSET missing.bin|missing.bin"
    "1|rewrite --dry-run --from ALL --to ANSI_CHARSET folder|folder"
  )
  local row expected args name
  for row in "${cases[@]}"; do
    IFS='|' read -r expected args name <<<"$row"
    # shellcheck disable=SC2086
    run $args
    expect_status "$expected" "$args"
    expect_no_output "$args"
    expect_file_message "$name" "$args"
  done
}

group_usage_errors() {
  make_pair
  local cases=(
    ""
    "frobnicate a.bin"
    "scan"
    "scan --bogus a.bin"
    "rewrite --from ALL a.bin"
    "rewrite --to ANSI_CHARSET a.bin"
    "rewrite --from NO_SUCH_CHARSET --to ANSI_CHARSET a.bin"
    "rewrite --from ALL --to ALL a.bin"
    "rewrite --from ALL --to ANSI_CHARSET"
    "rewrite --from ALL --to ANSI_CHARSET --to OEM_CHARSET a.bin"
    "rewrite --from ALL a.bin --to"
    "rewrite --from ALL --to RUSSIAN_CHARSET --force a.bin"
    # Bytes: decimal 0 to 255 or 0xHH, nothing else.
    "rewrite --from 256 --to ANSI_CHARSET a.bin"
    "rewrite --from 0x1g --to ANSI_CHARSET a.bin"
    "rewrite --from 0x100 --to ANSI_CHARSET a.bin"
    "rewrite --from -1 --to ANSI_CHARSET a.bin"
    "rewrite --from ALL --to 12x a.bin"
    "rewrite --from ALL --to ANSI_CHARSET -"
    "rewrite --from ALL --to ANSI_CHARSET --face a\\q a.bin"
    "rewrite --from ALL --to ANSI_CHARSET --face"
    "rewrite --dry-run --undo-log log --from ALL --to ANSI_CHARSET a.bin"
    "scan --from ALL a.bin"
    "scan -j 0 a.bin"
    "scan --threads=many a.bin"
    "scan -x a.bin"
    "undo"
    "undo a b"
    "undo --dry-run"
    "undo --from ALL log"
    "rewrite --undo-log - --from ALL --to ANSI_CHARSET a.bin"
    # Standard input read once; a walk's steering needs a walk.
    "scan --files-from - -"
    "scan - a.bin -"
    "scan --exclude x a.bin"
    "scan --include x --files-from a.bin"
    "scan --exclude-dir x a.bin"
    "scan --max-depth 1 a.bin"
    "scan -r --max-depth -1 a.bin"
    "scan -r --max-depth 1x a.bin"
    "scan -r --exclude-dir"
  )
  local args
  for args in "${cases[@]}"; do
    # shellcheck disable=SC2086
    run $args
    expect_status 2 "usage error '$args'"
    expect_no_output "usage error '$args'"
    head -n 1 err | grep -q '^glyphwright-cli: ' || fail "usage error '$args': message lacks the prefix"
    [ "$(wc -l <err)" -le 4 ] || fail "usage error '$args': more than 4 lines on stderr"
    [ "$(tail -n 1 err)" = "Try 'glyphwright-cli --help'." ] || fail "usage error '$args': no pointer to --help"
    cmp -s a.orig a.bin || fail "usage error '$args' changed the file"
  done
  # The words point the right way: the names as --help writes them.
  local messages=(
    "rewrite --from ALL a.bin|rewrite needs --to CHARSET"
    "rewrite --to ANSI_CHARSET a.bin|rewrite needs --from CHARSET"
    "scan --files-from - -|standard input ('-') can be read once"
    "scan --max-depth 2 a.bin|give -r too"
    "rewrite --charset RUSSIAN_CHARSET --from ALL --to 0 a.bin|'--charset' is an option of scan, not of rewrite"
    "scan --from ALL a.bin|'--from' is an option of rewrite, not of scan"
    "scan --dry-run a.bin|'--dry-run' is an option of rewrite and undo, not of scan"
    "rewrite -l --from ALL --to 0 a.bin|'-l' is an option of scan, not of rewrite"
    "undo -r a.bin|'-r' is an option of scan and rewrite, not of undo"
    "scan --no-such-option a.bin|unknown option '--no-such-option'"
  )
  local row message
  for row in "${messages[@]}"; do
    args=${row%%|*}
    message=${row#*|}
    # shellcheck disable=SC2086
    run $args
    grep -qF -- "$message" err || fail "usage error '$args': no '$message' in: $(head -n 1 err)"
  done
  # An option's spelling as the value of another is that value, not the option again.
  printf "\\x00${signature}\\x06--from" >dash.bin
  run rewrite --dry-run --face --from --from ALL --to 1 dash.bin
  expect_status 0 "--face --from, then --from"
  expect_rows "--face --from, then --from" '0|--from|DEFAULT_CHARSET'
  for args in "rewrite --from ALL --from 0 --to 1 dash.bin" "rewrite --from=ALL --to 1 --to=2 dash.bin"; do
    # shellcheck disable=SC2086
    run $args
    expect_status 2 "$args"
    grep -qF -- "is given twice" err || fail "$args: $(head -n 1 err)"
  done
}

group_several_files() {
  make_pair
  printf "\\xa1${signature}\\x01G" >ü.bin
  run scan a.bin missing.bin b.bin ü.bin
  expect_status 2 "scan with one missing file"
  expect_rows "scan with one missing file" 'a.bin|0|A|ANSI_CHARSET' 'a.bin|9|B|RUSSIAN_CHARSET' \
    'a.bin|16|C|ANSI_CHARSET' 'b.bin|1|DE|ANSI_CHARSET' 'ü.bin|0|G|GREEK_CHARSET'
  expect_file_message missing.bin "scan with one missing file"
  [ "$(wc -l <err)" -eq 1 ] || fail "scan with one missing file: more than one message: $(cat err)"

  run rewrite --from ANSI_CHARSET --to RUSSIAN_CHARSET a.bin missing.bin b.bin
  expect_status 1 "rewrite with one missing file"
  expect_rows "rewrite with one missing file" 'a.bin|0|A|RUSSIAN_CHARSET' 'a.bin|9|B|RUSSIAN_CHARSET' \
    'a.bin|16|C|RUSSIAN_CHARSET' 'b.bin|1|DE|RUSSIAN_CHARSET'
  expect_file_message missing.bin "rewrite with one missing file"
  expect_last_message "glyphwright-cli: 3 records rewritten, 0 already set, 0 skipped, 1 file failed" "rewrite summary"
  expect_changed_bytes a.orig a.bin "1 0 314;17 0 314;" "rewrite with one missing file"
  expect_changed_bytes b.orig b.bin "2 0 314;" "rewrite with one missing file"

  # Lists as Windows writes them: Notepad's UTF-8 with its mark, PowerShell 5's
  # UTF-16 LE; their CRLF ends a line on every platform.
  cp a.orig a.bin
  cp b.orig b.bin
  printf '\xef\xbb\xbfb.bin\r\n\xc3\xbc.bin\r\n' >utf8.list
  printf '\xff\xfeb\0.\0b\0i\0n\0\r\0\n\0\xfc\0.\0b\0i\0n\0\r\0\n\0' >utf16.list
  local list
  for list in utf8.list utf16.list; do
    run scan --files-from "$list"
    expect_status 0 "$list"
    expect_rows "$list" 'b.bin|1|DE|ANSI_CHARSET' 'ü.bin|0|G|GREEK_CHARSET'
  done
  # Without a mark CRLF ends a line on Windows; on POSIX the CR is the name's.
  printf 'b.bin\r\n' >crlf.list
  run scan --files-from crlf.list
  if [ "${#launcher[@]}" -eq 1 ]; then
    # One hint, not one failure an entry: no file ends in the CR, one does without it.
    expect_status 2 "CRLF list on POSIX"
    [ "$(wc -l <err)" -eq 1 ] && grep -qF "crlf.list: the list of files has lines ending in CR LF" err ||
      fail "CRLF list on POSIX: $(cat err)"
    # A name that does end in CR is still read as one.
    printf 'x' >$'cr\r.bin'
    printf 'cr\r.bin\n' >cr.list
    run scan --files-from cr.list
    expect_status 1 "a listed name that ends in CR"
    [ ! -s err ] || fail "a listed name that ends in CR: $(cat err)"
  else
    expect_status 0 "CRLF list on Windows"
    expect_rows "CRLF list on Windows" 'b.bin|1|DE|ANSI_CHARSET'
  fi

  # UTF-16 that the list cannot read is named as such, not as a NUL in a list of lines.
  printf 'b\0.\0b\0i\0n\0\n\0' >le-unmarked.list
  printf '\xfe\xff\0b\0.\0b\0i\0n\0\n' >be.list
  printf '\0b\0.\0b\0i\0n\0\n' >be-unmarked.list
  local row
  for row in "le-unmarked.list|looks like UTF-16 LE without its byte-order mark" \
    "be.list|is UTF-16 big-endian" "be-unmarked.list|is UTF-16 big-endian"; do
    run scan --files-from "${row%%|*}"
    expect_status 2 "${row%%|*}"
    grep -qF "${row%%|*}: the list of files ${row#*|}" err || fail "${row%%|*}: $(cat err)"
  done

  # A folder without -r: said so, and how to walk it.
  mkdir -p walk/sub
  run scan a.bin walk
  expect_status 2 "folder without -r"
  grep -qxF "glyphwright-cli: walk: is a folder (-r walks it)" err || fail "folder without -r: $(cat err)"

  if [ "${#launcher[@]}" -eq 1 ]; then
    # Zeros are no list of lines: refused at once. With -0 they are empty
    # entries, skipped however many: the path after 64 MiB of them is read.
    timeout 20 "${launcher[@]}" scan --files-from /dev/zero >out 2>err
    status=$?
    expect_status 2 "--files-from /dev/zero"
    expect_file_message /dev/zero "--files-from /dev/zero"
    # The bound only ends a run that never would: it is no verdict.
    { head -c 64M /dev/zero; printf 'b.bin\0'; } | timeout 300 "${launcher[@]}" scan -0 --files-from - >out 2>err
    status=$?
    expect_status 0 "b.bin after 64 MiB of NULs"
    expect_rows "b.bin after 64 MiB of NULs" 'b.bin|1|DE|ANSI_CHARSET'
  else
    # No shell expands wildcards on Windows: the companion does, in every part;
    # with -r a wildcard is a walk for it, as dir /s.
    cp a.bin walk/sub/x.BIN
    cp b.bin walk/y.bin
    cp b.bin walk/sub/z.txt
    run scan 'wal?\su*\*.bin'
    expect_status 0 "wildcard folder"
    expect_rows "wildcard folder" '0|A|ANSI_CHARSET' '9|B|RUSSIAN_CHARSET' '16|C|ANSI_CHARSET'
    run scan -r 'walk\*.bin'
    expect_status 0 "-r with a wildcard"
    expect_rows "-r with a wildcard" 'walk\sub\x.BIN|0|A|ANSI_CHARSET' 'walk\sub\x.BIN|9|B|RUSSIAN_CHARSET' \
      'walk\sub\x.BIN|16|C|ANSI_CHARSET' 'walk\y.bin|1|DE|ANSI_CHARSET'
    run scan a.bin 'walk\*.none'
    expect_status 2 "wildcard that matches nothing"
    grep -qxF "glyphwright-cli: no file matches 'walk\*.none'" err || fail "wildcard that matches nothing: $(cat err)"
  fi
}

group_rewrite() {
  make_pair
  # Names in any letter case, either option form.
  run rewrite --from=ansi_charset --to Russian_Charset a.bin
  expect_status 0 "rewrite"
  expect_rows "rewrite" '0|A|RUSSIAN_CHARSET' '9|B|RUSSIAN_CHARSET' '16|C|RUSSIAN_CHARSET'
  expect_last_message "glyphwright-cli: 2 records rewritten, 0 already set, 0 skipped, 0 files failed" "rewrite summary"
  expect_changed_bytes a.orig a.bin "1 0 314;17 0 314;" "rewrite"
  run scan a.bin
  expect_rows "scan after the rewrite" '0|A|RUSSIAN_CHARSET' '9|B|RUSSIAN_CHARSET' '16|C|RUSSIAN_CHARSET'

  # Again: the bytes are no longer ANSI, so nothing is chosen.
  run rewrite --from ANSI_CHARSET --to RUSSIAN_CHARSET a.bin
  expect_last_message "glyphwright-cli: 0 records rewritten, 0 already set, 0 skipped, 0 files failed" "second rewrite"
  expect_changed_bytes a.orig a.bin "1 0 314;17 0 314;" "second rewrite"

  # ALL takes every record, a nameless charset too.
  printf "\\x05${signature}\\x01X\\xcc${signature}\\x01Y" >n.bin
  cp n.bin n.orig
  run rewrite --from all --to OEM_CHARSET n.bin
  expect_status 0 "rewrite ALL"
  expect_rows "rewrite ALL" '0|X|OEM_CHARSET' '7|Y|OEM_CHARSET'
  expect_changed_bytes n.orig n.bin "1 5 377;8 314 377;" "rewrite ALL"
  expect_last_message "glyphwright-cli: 2 records rewritten, 0 already set, 0 skipped, 0 files failed" "rewrite ALL summary"

  # One record's charset byte is the other's face: its row shows the byte the file holds afterwards.
  printf "Q\\x00${signature}\\x01\\xcc${signature}\\x02ab" >in.bin
  run rewrite --from ALL --to 0xEE in.bin
  expect_status 0 "rewrite of a record inside another's face"
  expect_rows "rewrite of a record inside another's face" '1|\xee|EASTEUROPE_CHARSET' '7|ab|EASTEUROPE_CHARSET'
}

group_dry_run() {
  make_pair
  run rewrite --dry-run --from ANSI_CHARSET --to RUSSIAN_CHARSET a.bin b.bin
  expect_status 0 "dry run"
  expect_rows "dry run" 'a.bin|0|A|RUSSIAN_CHARSET' 'a.bin|9|B|RUSSIAN_CHARSET' 'a.bin|16|C|RUSSIAN_CHARSET' \
    'b.bin|1|DE|RUSSIAN_CHARSET'
  expect_last_message \
    "glyphwright-cli: dry run, nothing written: 3 records would be rewritten, 0 already set, 0 skipped, 0 files failed" \
    "dry run summary"
  cmp -s a.orig a.bin || fail "dry run changed a.bin"
  cmp -s b.orig b.bin || fail "dry run changed b.bin"
  # What the dry run showed is what the rewrite does.
  run rewrite --from ANSI_CHARSET --to RUSSIAN_CHARSET a.bin b.bin
  expect_rows "rewrite after its dry run" 'a.bin|0|A|RUSSIAN_CHARSET' 'a.bin|9|B|RUSSIAN_CHARSET' \
    'a.bin|16|C|RUSSIAN_CHARSET' 'b.bin|1|DE|RUSSIAN_CHARSET'
  expect_last_message "glyphwright-cli: 3 records rewritten, 0 already set, 0 skipped, 0 files failed" \
    "rewrite after its dry run"
  expect_changed_bytes a.orig a.bin "1 0 314;17 0 314;" "rewrite after its dry run"
  expect_changed_bytes b.orig b.bin "2 0 314;" "rewrite after its dry run"
}

group_help_version() {
  local args
  for args in "--help" "-h" "scan --help" "rewrite --from ALL --help"; do
    # shellcheck disable=SC2086
    run $args
    expect_status 0 "'$args'"
    grep -q '^Usage:' out || fail "'$args': no usage on stdout"
    [ ! -s err ] || fail "'$args': stderr not empty: $(cat err)"
  done
  local name
  for name in ALL ANSI_CHARSET DEFAULT_CHARSET SYMBOL_CHARSET SHIFTJIS_CHARSET HANGEUL_CHARSET GB2312_CHARSET \
    CHINESEBIG5_CHARSET OEM_CHARSET JOHAB_CHARSET HEBREW_CHARSET ARABIC_CHARSET GREEK_CHARSET TURKISH_CHARSET \
    VIETNAMESE_CHARSET THAI_CHARSET EASTEUROPE_CHARSET RUSSIAN_CHARSET MAC_CHARSET BALTIC_CHARSET; do
    grep -qw -- "$name" out || fail "usage does not list $name"
  done
  run --help
  awk 'length > 80 { print NR ": " $0 }' out >wide
  [ ! -s wide ] || fail "--help: lines wider than 80 columns: $(cat wide)"
  run --version
  expect_status 0 "--version"
  grep -Eqx 'glyphwright-cli [0-9]+\.[0-9]+\.[0-9]+' out || fail "--version printed: $(cat out)"
}

# Progress needs a terminal on stderr: script(1) gives one, natively only.
# Standard input is held back until the line named is drawn, so that a slow
# start (a sanitizer, a busy machine) cannot end the run before it draws.
draws_before_input() {
  local drawing=$1 terminal=$2
  shift 2
  local command start
  command="(until grep -qa -- $(printf '%q' "$drawing") $terminal; do sleep 0.05; done; cat a.bin) | $(printf '%q ' "${launcher[@]}") $* >out"
  start=$(date +%s%N)
  : >"$terminal"
  SHELL=/bin/bash timeout 60 script -qefc "$command" /dev/null >"$terminal" </dev/null || fail "progress: $*: did not draw '$drawing' within a minute"
  drawn_seconds=$((($(date +%s%N) - start) / 1000000000 + 1))
}

group_progress() {
  make_pair
  run scan a.bin b.bin
  [ ! -s err ] || fail "progress in a pipe: stderr not empty: $(cat err)"
  draws_before_input $'\rglyphwright-cli: 0/1 files, ' terminal scan -
  expect_rows "rows with progress drawn" '0|A|ANSI_CHARSET' '9|B|RUSSIAN_CHARSET' '16|C|ANSI_CHARSET'
  [ "$(grep -o $'\r' terminal | wc -l)" -le $((10 * drawn_seconds + 2)) ] ||
    fail "progress: redrawn more than ten times a second ($drawn_seconds s)"
  # Every input known (a file, then standard input held back): the part done and the time left.
  draws_before_input $'\rglyphwright-cli: 1/2 files, ' terminal_known scan b.bin -
  grep -Eqa $'\rglyphwright-cli: 1/2 files, [0-9]+\\.[0-9] MiB, [0-9]+ MiB/s, 50%, [0-9]+:[0-9][0-9] left' terminal_known ||
    fail "progress: no part done and time left once the inputs are known: $(od -c terminal_known | head)"
  # Cleared at the end: the last thing drawn is a line of blanks between carriage returns.
  tr '\r' '\n' <terminal >lines
  [ "$(tail -c 1 lines | od -An -c | tr -d ' ')" = '\n' ] && tail -n 1 lines | grep -Eqx ' +' ||
    fail "progress: line not cleared at the end: $(tail -c 100 terminal | od -c | tail -3)"
}

# Undo draws its progress too, on a terminal that is both its stderr and its stdout, and erases it before
# every message and the summary: on the screen each line reads whole. Nobody reads the terminal for a
# while, so that the run, held on its full terminal, is still telling its messages when it may draw.
# (natively only: a pseudo-terminal for a Windows program needs Wine's console)
group_undo_progress() {
  python3 - "${launcher[@]}" <<'PY' || fail "undo progress"
import fcntl, os, pty, re, struct, subprocess, sys, termios, time, tty
files = 3000
names = ["missing-%04d-%s" % (i, "x" * 200) for i in range(files)]
with open("progress.log", "w") as log:
    log.write("glyphwright-cli undo log 2\nfolder %s\n" % os.getcwd())
    log.writelines("file %s\nid 1 %d 9\n0 00 CC\n" % (name, i) for i, name in enumerate(names))
    log.write("end\n")
master, slave = pty.openpty()
tty.setraw(slave)
child = subprocess.Popen(sys.argv[1:] + ["undo", "progress.log"], stdin=subprocess.DEVNULL, stdout=slave,
                         stderr=slave)
os.close(slave)
# Once it has filled the terminal's buffer it waits there, telling its messages: let it wait long enough
# to draw (100 ms) however busy the machine is.
def queued():
    return struct.unpack("i", fcntl.ioctl(master, termios.FIONREAD, b"\0" * 4))[0]
give_up = time.monotonic() + 60
while queued() < 1 << 10 and child.poll() is None and time.monotonic() < give_up:
    time.sleep(0.01)
time.sleep(0.3)
shown = b""
while True:
    try:
        chunk = os.read(master, 1 << 16)
    except OSError:  # the terminal hung up: every writer has closed it
        break
    if not chunk:
        break
    shown += chunk
problems = []
if child.wait() != 1:
    problems.append("exit status %s, expected 1" % child.returncode)
drawing = rb"glyphwright-cli: \d+/%d files, \d+\.\d MiB, \d+ MiB/s, \d+%%(, \d+:\d\d left)? *" % files
if not re.search(rb"\r" + drawing, shown):
    problems.append("no progress line drawn")
# Without its erasures, the text is drawings (each after a CR) and whole lines of messages.
for piece in re.sub(rb"\r +\r", b"\r", shown).split(b"\r"):
    if re.fullmatch(drawing, piece) is None and re.fullmatch(rb"(glyphwright-cli: undo: [^\n]*\n)*", piece) is None:
        problems.append("a drawing not erased before the text after it: %r" % piece[:200])
        break
# The screen, as a terminal shows it: every line a message whole, in the log's order, the last first.
lines, line, column = [], [], 0
for byte in shown.decode():
    if byte == "\r":
        column = 0
    elif byte == "\n":
        lines.append("".join(line).rstrip())
        line, column = [], 0
    else:
        line[column:column + 1] = [byte]
        column += 1
message = re.compile(r"glyphwright-cli: undo: (missing-\d{4}-x{200}): cannot open for writing: [^:]+: left as it is")
told = [message.fullmatch(text) for text in lines[:-1]]
if not all(told) or [m.group(1) for m in told] != names[::-1]:
    problems.append("the messages on the screen are not every file's, whole, in order")
if lines[-1:] != ["glyphwright-cli: undo: 0 bytes restored, %d skipped, %d files failed" % (files, files)]:
    problems.append("the last line on the screen is %r" % lines[-1:])
for problem in problems:
    print(problem, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
}

# Records on both sides of many split points: every slice size and thread
# count against the rows the model finds in the whole file.
group_split() {
  # Records of every face length near the edges, one byte apart in phase.
  python3 - "$(dirname "$script")/../support" <<'PY'
import random, sys
sys.path.insert(0, sys.argv[1])
from font_records import SIGNATURE as sig, record_bytes
random.seed(7)
out = bytearray()
for i in range(400):
    face = bytes(random.choice(b"AB\x00\\\x03\x22") for _ in range(random.choice([0, 1, 5, 255, 254])))
    out += record_bytes(random.randrange(256), face)
    out += bytes(random.randrange(3))  # phases shift
    if i % 7 == 0:
        out += sig  # a signature inside with no record before it broken
open("split.bin", "wb").write(out + sig[:3])
PY
  model_expects -- scan split.bin >reference
  [ "$(wc -l <reference)" -ge 400 ] || fail "split: the reference has only $(wc -l <reference) rows"
  local size threads
  for size in 1 2 5 6 7 64 261 262 263 1000 4093 65536 $((1 << 24)); do
    for threads in 1 3 16; do
      GLYPHWRIGHT_SLICE_SIZE=$size run scan -j "$threads" split.bin
      expect_status 0 "split at $size bytes, $threads threads"
      cmp -s reference out || fail "split at $size bytes, $threads threads: rows differ: $(diff reference out | head -5)"
    done
  done
  # Many files, some split: in operand order, whatever the threads.
  local files=() i
  for i in $(seq 40); do
    head -c $((i * 500)) split.bin >"part$i.bin"
    files+=("part$i.bin")
  done
  model_expects -- scan "${files[@]}" >reference
  for threads in 1 2 16; do
    GLYPHWRIGHT_SLICE_SIZE=777 run scan -j "$threads" "${files[@]}"
    cmp -s reference out || fail "several files, $threads threads: rows differ: $(diff reference out | head -5)"
  done
  # The rewrite over split points changes exactly what the model does, whole or in slices.
  local run_as
  for run_as in "$((1 << 24)) 1" "263 16"; do
    cp split.bin rewritten.bin
    model_expects --after rewritten.bin want.bin -- rewrite --from ALL --to 7 rewritten.bin >want
    GLYPHWRIGHT_SLICE_SIZE=${run_as% *} run rewrite -j "${run_as#* }" --from ALL --to 7 rewritten.bin
    cmp -s want out || fail "split rewrite (slices, threads: $run_as): rows differ: $(diff want out | head -5)"
    cmp -s want.bin rewritten.bin || fail "split rewrite (slices, threads: $run_as): bytes differ: $(cmp want.bin rewritten.bin)"
  done
}

# Offsets past 4 GiB, through the slices of a sparse file.
group_big_file() {
  truncate -s 5G big.bin
  # Below 4 GiB, a signature across it, a record past it, one far past.
  local cases=(4294967280 4294967294 4294967302 5368709000)
  local offset
  for offset in "${cases[@]}"; do
    printf "\\xcc${signature}\\x01X" | dd of=big.bin bs=1 seek="$offset" conv=notrunc status=none
  done
  run scan big.bin
  expect_status 0 "past 4 GiB"
  expect_rows "past 4 GiB" '4294967280|X|RUSSIAN_CHARSET' '4294967294|X|RUSSIAN_CHARSET' \
    '4294967302|X|RUSSIAN_CHARSET' '5368709000|X|RUSSIAN_CHARSET'
  rm -f big.bin
}

group_selection() {
  make_selection_file
  cp s.bin s.orig
  # Its rows, by hand.
  printf '%s\n' '0|Arial|ANSI_CHARSET' '11|Arial|RUSSIAN_CHARSET' '22|A\\B|RUSSIAN_CHARSET' '31|Tahoma|???' \
    '43|Arial|ANSI_CHARSET' | tr '|' '\t' >scanned
  local cases=(
    # options # the rows of scan the reference chooses, as an awk condition on face ($2) and charset ($3)
    '--from ALL # 1'
    '--from russian_charset # $3 == "RUSSIAN_CHARSET"'
    '--from 204 # $3 == "RUSSIAN_CHARSET"'
    '--from 0XcC # $3 == "RUSSIAN_CHARSET"'
    '--from 5 # $3 == "???"'
    '--from 0x05 # $3 == "???"'
    '--from ALL --face Arial # $2 == "Arial"'
    '--from ALL --face A\\B # $2 == "A\\\\B"'
    '--from ALL --face A\x5cB # $2 == "A\\\\B"'
    '--from ALL --face Arial --face Tahoma # $2 == "Arial" || $2 == "Tahoma"'
    '--from ALL --skip-face Arial # $2 != "Arial"'
    '--from RUSSIAN_CHARSET --skip-face Arial # $3 == "RUSSIAN_CHARSET" && $2 != "Arial"'
    '--from ALL --face Arial --skip-face Arial # 0'
  )
  local row options condition got want_bytes
  for row in "${cases[@]}"; do
    options=${row%% # *}
    condition=${row#* # }
    cp s.orig s.bin
    # shellcheck disable=SC2086
    run rewrite --changed $options --to 0xA1 s.bin
    expect_status 0 "selection '$options'"
    # The reference: the chosen rows of the scan, with their old and new names.
    awk -F '\t' -v OFS='\t' "$condition { print \$1, \$2, \$3, \"GREEK_CHARSET\" }" scanned >want
    cmp -s want out || fail "selection '$options': --changed rows differ:"$'\n'"$(diff want out)"
    # Only the chosen charset bytes changed, each to 0xA1 (octal 241).
    got=$(cmp -l s.orig s.bin | awk '{ printf "%d %s;", $1, $3 }')
    want_bytes=$(cut -f 1 want | awk '{ printf "%d 241;", $1 + 1 }')
    [ "$got" = "$want_bytes" ] || fail "selection '$options': changed bytes '$got', expected '$want_bytes'"
  done
}

# A record that already holds the new byte is not written; a file with nothing
# to change is not opened for writing and keeps its time.
group_same_byte() {
  make_pair
  touch -d '2001-02-03 04:05:06' a.bin
  run rewrite --from RUSSIAN_CHARSET --to RUSSIAN_CHARSET a.bin
  expect_status 0 "same byte"
  expect_last_message "glyphwright-cli: 0 records rewritten, 1 already set, 0 skipped, 0 files failed" "same byte"
  [ "$(stat -c %Y a.bin)" = "$(date -d '2001-02-03 04:05:06' +%s)" ] || fail "same byte: the file's time changed"
  run rewrite --from ALL --to 0xcc a.bin
  expect_last_message "glyphwright-cli: 2 records rewritten, 1 already set, 0 skipped, 0 files failed" "mixed"
  expect_changed_bytes a.orig a.bin "1 0 314;17 0 314;" "mixed"
}

group_filenames() {
  make_pair
  local cases=(
    # options and files | rows (path prefix or not)
    "-H a.bin|a.bin|0|A|ANSI_CHARSET"
    "--with-filename b.bin|b.bin|1|DE|ANSI_CHARSET"
    "--no-filename b.bin a.bin|1|DE|ANSI_CHARSET"
    "b.bin --no-filename -H|b.bin|1|DE|ANSI_CHARSET"
  )
  local row args want_row
  for row in "${cases[@]}"; do
    args=${row%%|*}
    want_row=${row#*|}
    # shellcheck disable=SC2086
    run scan $args
    expect_status 0 "'$args'"
    [ "$(head -n 1 out | tr '\t' '|')" = "$want_row" ] || fail "'$args': first row '$(head -n 1 out)'"
  done
  # A tab and a line feed in a name cannot split the row (no such names on Windows).
  if [ "${#launcher[@]}" -eq 1 ]; then
    local odd=$'t\tn\nx.bin'
    cp b.bin "$odd"
    run scan -H "$odd"
    expect_rows "odd name" 't\x09n\x0ax.bin|1|DE|ANSI_CHARSET'
  fi
  # Standard input as a stream, offsets from its first byte.
  "${launcher[@]}" scan - <a.bin >out 2>err
  expect_rows "standard input" '0|A|ANSI_CHARSET' '9|B|RUSSIAN_CHARSET' '16|C|ANSI_CHARSET'
  # A walk: paths below the operand, the same rows with one thread or many.
  mkdir -p tree/b tree/a
  cp a.bin tree/a/1.bin
  cp b.bin tree/b/2.bin
  cp a.bin tree/0.bin
  local s=/
  [ "${#launcher[@]}" -eq 1 ] || s='\'  # the platform's separator
  local threads
  for threads in 1 16; do
    run scan -r -j "$threads" tree
    expect_rows "walk, $threads threads" "tree${s}0.bin|0|A|ANSI_CHARSET" "tree${s}0.bin|9|B|RUSSIAN_CHARSET" \
      "tree${s}0.bin|16|C|ANSI_CHARSET" "tree${s}a${s}1.bin|0|A|ANSI_CHARSET" \
      "tree${s}a${s}1.bin|9|B|RUSSIAN_CHARSET" "tree${s}a${s}1.bin|16|C|ANSI_CHARSET" \
      "tree${s}b${s}2.bin|1|DE|ANSI_CHARSET"
  done
  # Steered walks.
  run scan -r --exclude-dir a --max-depth 2 tree
  expect_rows "steered walk" "tree${s}0.bin|0|A|ANSI_CHARSET" "tree${s}0.bin|9|B|RUSSIAN_CHARSET" \
    "tree${s}0.bin|16|C|ANSI_CHARSET" "tree${s}b${s}2.bin|1|DE|ANSI_CHARSET"
  run scan -r --max-depth 1 tree
  expect_rows "walk to depth 1" "tree${s}0.bin|0|A|ANSI_CHARSET" "tree${s}0.bin|9|B|RUSSIAN_CHARSET" \
    "tree${s}0.bin|16|C|ANSI_CHARSET"
  # -r alone walks the current folder, its paths without "./", as grep -r does.
  (cd tree && "${launcher[@]}" scan -r --exclude-dir a >../out 2>../err)
  expect_rows "-r alone" "0.bin|0|A|ANSI_CHARSET" "0.bin|9|B|RUSSIAN_CHARSET" "0.bin|16|C|ANSI_CHARSET" \
    "b${s}2.bin|1|DE|ANSI_CHARSET"

  # Each shown path reads back as one path: a tab and the four characters
  # that show it, a backslash, apart.
  local escapes
  if [ "${#launcher[@]}" -eq 1 ]; then
    escapes=($'a\tb|a\\x09b' 'a\x09b|a\\x09b' 'back\slash|back\\slash')
  else
    escapes=($'a\tb|a<09>b' 'a<09>b|a<3C>09>b')
  fi
  local name shown
  for row in "${escapes[@]}"; do
    name=${row%%|*}
    shown=${row#*|}
    run scan "$name"
    expect_status 2 "missing '$shown'"
    expect_file_message "$shown" "missing '$shown'"
  done
  if [ "${#launcher[@]}" -eq 1 ]; then
    cp b.bin 'back\slash'
    run scan -H 'back\slash'
    expect_rows "backslash in a name" 'back\\slash|1|DE|ANSI_CHARSET'
  fi
}

# What the dry run says is what the rewrite does, failures included.
group_read_only() {
  make_pair
  cp a.bin nothing.bin
  cp a.bin needs.bin
  chmod a-w nothing.bin needs.bin
  touch -d '2001-02-03 04:05:06' nothing.bin
  run rewrite --from GREEK_CHARSET --to ANSI_CHARSET nothing.bin
  expect_status 0 "read-only file with nothing to change"
  [ "$(stat -c %Y nothing.bin)" = "$(date -d '2001-02-03 04:05:06' +%s)" ] || fail "read-only: time changed"
  local mode
  for mode in --dry-run ""; do
    # shellcheck disable=SC2086
    run rewrite $mode --from ANSI_CHARSET --to RUSSIAN_CHARSET needs.bin b.bin
    expect_status 1 "read-only file that needs a change ${mode:-(rewrite)}"
    expect_file_message needs.bin "read-only file that needs a change ${mode:-(rewrite)}"
    # The file that failed is reported, not listed; the other is done.
    expect_rows "read-only file that needs a change ${mode:-(rewrite)}" 'b.bin|1|DE|RUSSIAN_CHARSET'
    grep -q "1 file failed" err || fail "read-only ${mode:-(rewrite)}: summary: $(tail -n 1 err)"
  done
  cmp -s a.orig needs.bin || fail "read-only: the file changed"
}

# The read-only cases as nobody, natively: root may write a read-only file.
group_read_only_user() {
  if [ "$(id -u)" -ne 0 ]; then
    group_read_only
    return
  fi
  local home
  home=$(mktemp -d /tmp/glyphwright-nobody.XXXXXX)
  chmod 755 "$home"
  cp "$cli" "$home/cli"
  cp "$script" "$home/cli_test.sh"
  chown -R 65534:65534 "$home"
  setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$home" TMPDIR="$home" \
    bash "$home/cli_test.sh" read_only "$home/cli" >"$home/log" 2>&1 || fail "as nobody: $(cat "$home/log")"
  rm -rf "$home"
}

group_not_regular() {
  make_pair
  mkfifo fifo
  local status=0
  timeout 20 "${launcher[@]}" scan a.bin fifo /dev/null b.bin >out 2>err </dev/null || status=$?
  [ "$status" -eq 2 ] || fail "a FIFO and a device: exit code $status, expected 2"
  expect_rows "a FIFO and a device" 'a.bin|0|A|ANSI_CHARSET' 'a.bin|9|B|RUSSIAN_CHARSET' 'a.bin|16|C|ANSI_CHARSET' \
    'b.bin|1|DE|ANSI_CHARSET'
  grep -q '^glyphwright-cli: fifo: not a regular file$' err || fail "FIFO: $(cat err)"
}

# A /proc file tells no size: it is read to its end. Its bytes here are the
# program's environment, one variable holding a record at offset 2.
group_proc_file() {
  env -i "G=$(printf "\\xcc${signature}\\x05Arial")" "${launcher[@]}" scan /proc/self/environ >out 2>err
  status=$?
  expect_status 0 "/proc/self/environ"
  expect_rows "/proc/self/environ" '2|Arial|RUSSIAN_CHARSET'
}

# Output that fails: scan stops at once; rewrite never inside a file.
group_output_failure() {
  make_pair
  local status=0
  "${launcher[@]}" scan a.bin >/dev/full 2>err || status=$?
  [ "$status" -eq 2 ] || fail "scan to /dev/full: exit code $status"
  grep -q '^glyphwright-cli: cannot write the output: ' err || fail "scan to /dev/full: $(cat err)"
  status=0
  "${launcher[@]}" rewrite --from ANSI_CHARSET --to RUSSIAN_CHARSET a.bin b.bin >/dev/full 2>err || status=$?
  [ "$status" -eq 1 ] || fail "rewrite to /dev/full: exit code $status"
  grep -q '^glyphwright-cli: cannot write the output: ' err || fail "rewrite to /dev/full: $(cat err)"
  # Files whose rows pass a write each: every one is rewritten whole or not at all.
  printf "\\x00${signature}\\x04Abcd%.0s" $(seq 60000) >dense.bin
  local files=() i
  for i in $(seq 12); do
    cp dense.bin "d$i.bin"
    files+=("d$i.bin")
  done
  local pipe_status
  for target in full pipe; do
    for i in $(seq 12); do cp dense.bin "d$i.bin"; done
    if [ "$target" = full ]; then
      "${launcher[@]}" rewrite -j 1 --from ALL --to RUSSIAN_CHARSET "${files[@]}" >/dev/full 2>err
      pipe_status=$?
    else
      "${launcher[@]}" rewrite -j 1 --from ALL --to RUSSIAN_CHARSET "${files[@]}" 2>err | head -n 1 >/dev/null
      pipe_status=${PIPESTATUS[0]}
    fi
    [ "$pipe_status" -eq 1 ] || fail "rewrite, output $target: exit code $pipe_status"
    tail -n 1 err | grep -Eq ', [0-9]+ files? not done$' || fail "rewrite, output $target: summary: $(tail -n 1 err)"
    local changed=0 untouched=0
    for i in $(seq 12); do
      if cmp -s dense.bin "d$i.bin"; then
        untouched=$((untouched + 1))
      elif [ "$(cmp -l dense.bin "d$i.bin" | wc -l)" -eq 60000 ]; then
        changed=$((changed + 1))
      else
        fail "rewrite, output $target: d$i.bin is half done"
      fi
    done
    [ "$untouched" -gt 0 ] || fail "rewrite, output $target: every file was still done"
  done
  # scan into a pipe that closes: ends at once, as grep does (exit 1 or SIGPIPE).
  "${launcher[@]}" scan "${files[@]}" 2>err | head -n 1 >/dev/null
  pipe_status=${PIPESTATUS[0]}
  [ "$pipe_status" -eq 2 ] || [ "$pipe_status" -eq 141 ] || fail "scan into a closed pipe: exit code $pipe_status"
}

# A file shortened while it is scanned or rewritten: no crash, no row that the
# file never had, no byte at or past its new end.
group_truncated() {
  python3 - <<'PY'
sig = b"\x03\x02\x01\x22"
unit = b"\xcc" + sig + b"\x0aArial Bold" + b"." * 48
open("long.bin", "wb").write(unit * (1 << 20))  # 64 MiB
PY
  # Every row the file has, written out from its layout: a record every 64 bytes.
  seq 0 64 $((64 * ((1 << 20) - 1))) | awk '{ print $1 "\tArial Bold\tRUSSIAN_CHARSET" }' >all_rows
  run scan long.bin
  cmp -s all_rows out || fail "scan of the whole file: rows differ: $(cmp all_rows out)"
  local trial status threads
  # One thread reads through a mapping (told to, whatever this machine prefers), several by calls.
  export GLYPHWRIGHT_MAPPINGS=always
  for threads in 1 4; do
    for trial in 1 2 3; do
      cp long.bin t.bin
      ( sleep "0.0$trial"; truncate -s 20000000 t.bin ) &
      status=0
      GLYPHWRIGHT_SLICE_SIZE=65536 "${launcher[@]}" scan -j "$threads" t.bin >out 2>err || status=$?
      wait
      [ "$status" -le 1 ] || fail "scan of a shrinking file, $threads threads: exit code $status"
      comm -13 <(sort all_rows) <(sort out) | head -n 3 >extra
      [ ! -s extra ] || fail "scan of a shrinking file, $threads threads: rows the file never had: $(cat extra)"
    done
  done
  for threads in 1 4; do
    for trial in 1 2 3; do
      cp long.bin t.bin
      ( sleep "0.0$trial"; truncate -s 20000000 t.bin ) &
      status=0
      GLYPHWRIGHT_SLICE_SIZE=65536 "${launcher[@]}" rewrite -j "$threads" --from ALL --to ANSI_CHARSET t.bin \
        >out 2>err || status=$?
      wait
      local what="rewrite of a shrinking file, $threads threads"
      [ "$status" -le 1 ] || fail "$what: exit code $status"
      [ "$(stat -c %s t.bin)" -eq 20000000 ] || fail "$what: length $(stat -c %s t.bin)"
      # Below the new end only charset bytes (every 64th, from 0xcc to 0) changed.
      { cmp -l <(head -c 20000000 long.bin) t.bin || true; } |
        awk '($1 - 1) % 64 != 0 || $2 != 314 || $3 != 0 { bad++ } END { exit bad > 0 }' ||
        fail "$what: bytes other than charset bytes changed"
    done
  done
}

group_undo() {
  make_pair
  mkdir tree
  cp a.bin tree/a.bin
  cp b.bin tree/b.bin
  cp -r tree before
  run rewrite -r --undo-log run.log --from ALL --to GREEK_CHARSET tree
  expect_status 0 "rewrite with an undo log"
  run undo run.log
  expect_status 0 "undo"
  diff -r before tree >/dev/null || fail "undo: the tree is not as before"
  # A byte someone changed since is left and reported.
  run rewrite -r --undo-log second.log --from ALL --to GREEK_CHARSET tree
  printf '\x05' | dd of=tree/a.bin bs=1 seek=9 conv=notrunc status=none
  run undo second.log
  expect_status 1 "undo after a change"
  grep -q 'a.bin' err || fail "undo after a change: not reported: $(cat err)"
  [ "$(od -An -tx1 -j 9 -N 1 tree/a.bin | tr -d ' ')" = 05 ] || fail "undo after a change: the changed byte was not left"
  cmp -s before/b.bin tree/b.bin || fail "undo after a change: b.bin not restored"

  # A dry run writes nothing; undo twice: every byte holds its old value, exit 0 both times.
  rm -rf tree && cp -r before tree
  run rewrite -r --undo-log third.log --from ALL --to GREEK_CHARSET tree
  cp -r tree rewritten
  run undo --dry-run third.log
  expect_status 0 "undo --dry-run"
  diff -r rewritten tree >/dev/null || fail "undo --dry-run wrote"
  grep -q 'would be restored' err || fail "undo --dry-run: no summary: $(cat err)"
  for attempt in 1 2; do
    run undo third.log
    expect_status 0 "undo $attempt"
    diff -r before tree >/dev/null || fail "undo $attempt: the tree is not as before"
  done
  # The second had nothing left to do, and says so (a.bin's 3 bytes and b.bin's 1).
  grep -qxF 'glyphwright-cli: undo: nothing left to do: all 4 bytes of the log already held their old values' err ||
    fail "undo with nothing left to do: $(cat err)"
  run undo --dry-run third.log
  grep -qF 'nothing left to do' err || fail "undo --dry-run with nothing left to do: $(cat err)"
  # A binary file (no line end at all) is no log, not one cut short.
  cp a.bin dialog.res
  run undo dialog.res
  expect_status 1 "undo of a binary file"
  grep -qF 'dialog.res:1: not an undo log of glyphwright-cli' err || fail "undo of a binary file: $(cat err)"

  # A log edited to name another file: its identity differs, nothing is written there.
  rm -rf tree && cp -r before tree
  run rewrite -r --undo-log fourth.log --from ALL --to 0x20 tree
  printf 'hello, plain \xa1 text\n' >note.txt
  cp note.txt note.orig
  sed 's|^file tree.*a[.]bin$|file note.txt|' fourth.log >edited.log
  run undo edited.log
  expect_status 1 "undo of a log naming another file"
  cmp -s note.txt note.orig || fail "undo wrote into a file the log did not record"

  # Logs edited by hand: each line undo cannot use is counted, the file it belongs to left alone
  # (exit 1); a CR LF log reads as it was, a CR elsewhere stays part of its line. a.bin holds 3 records;
  # each row: the sed script, the file left alone (- for none), the summary.
  local edits=(
    's|^\(file tree.*a[.]bin\)$|\1\\q| # a.bin # 1 byte restored, 3 skipped, 1 file failed, 1 log line unreadable'
    '/^file tree.*a[.]bin$/{n;s/^id .*/id 1 2/} # a.bin # 1 byte restored, 3 skipped, 1 file failed, 1 log line unreadable'
    '/^file tree.*a[.]bin$/{n;n;s/ /\r/} # a.bin # 1 byte restored, 2 skipped, 1 file failed, 1 log line unreadable'
    '$a 0 41 42 # - # 4 bytes restored, 0 skipped, 0 files failed, 1 log line unreadable'
    's/$/\r/ # - # 4 bytes restored, 0 skipped, 0 files failed'
  )
  local edit script left summary want_status
  for edit in "${edits[@]}"; do
    script=${edit%% # *}
    left=${edit#* # }
    summary=${left#* # }
    left=${left%% # *}
    rm -rf tree && cp -r before tree
    rm -f edit.log
    run rewrite -r --undo-log edit.log --from ALL --to 0x20 tree
    cp -r tree rewritten_edit
    sed "$script" edit.log >edited.log
    run undo edited.log
    want_status=0
    [[ "$summary" == *unreadable ]] && want_status=1
    expect_status "$want_status" "undo of a log edited by '$script'"
    expect_last_message "glyphwright-cli: undo: $summary" "undo of a log edited by '$script'"
    for file in a.bin b.bin; do
      if [ "$file" = "$left" ]; then
        cmp -s "rewritten_edit/$file" "tree/$file" || fail "undo of a log edited by '$script': $file written"
      else
        cmp -s "before/$file" "tree/$file" || fail "undo of a log edited by '$script': $file not restored"
      fi
    done
    rm -rf rewritten_edit
  done

  # Not a log: an empty file, a folder, a FIFO (never waited for); each refused with a reason.
  : >empty.log
  run undo empty.log
  expect_status 1 "undo of an empty log"
  grep -q 'empty' err || fail "undo of an empty log: no reason: $(cat err)"
  run undo tree
  expect_status 1 "undo of a folder"
  if [ ${#launcher[@]} -eq 1 ]; then
    mkfifo fifo.log
    run undo fifo.log
    expect_status 1 "undo of a FIFO"
    grep -q 'not a regular file' err || fail "undo of a FIFO: $(cat err)"

    # A folder of the path that is a link now, here the folder line's own: nothing written through it,
    # and the message names that folder, not the file.
    mkdir real
    cp before/a.bin real/a.bin
    (cd real && "$cli" rewrite --from ALL --to 0x20 --undo-log ../linked.log a.bin >/dev/null 2>&1)
    cp real/a.bin linked.rewritten
    ln -s real link
    sed "2s|.*|folder $PWD/link|" linked.log >through.log
    run undo through.log
    expect_status 1 "undo through a linked folder"
    grep -qxF "glyphwright-cli: undo: a.bin: not opened: $PWD/link is a symbolic link now (links are not followed): left as it is" err ||
      fail "undo through a linked folder: the link not named: $(cat err)"
    cmp -s real/a.bin linked.rewritten || fail "undo through a linked folder: written through the link"

    # A log that meets a full disk (here the file size limit): no store after it, whole lines kept, undone.
    python3 -c "open('big.bin', 'wb').write(b'.' + b'\0${signature}\x04Face' * 3000)"
    cp big.bin big.orig
    (trap '' XFSZ; ulimit -f 8; GLYPHWRIGHT_SLICE_SIZE=1024 "$cli" rewrite -j 1 --from ALL --to 0xCC \
      --undo-log full.log big.bin >out 2>err)
    grep -q 'big.bin: changed in part' err || fail "a log that cannot be written: not said what changed: $(cat err)"
    [ "$(tail -c 1 full.log | od -An -c | tr -d ' ')" = '\n' ] || fail "a log that cannot be written: half a line"
    run undo full.log
    expect_status 0 "undo of a log cut by a full disk"
    cmp -s big.bin big.orig || fail "undo of a log cut by a full disk: not every byte back"
  fi
}

# Logs whose lines come in other orders and shapes than one rewrite's: batches of one file over the same
# offsets (the second's old byte the first's new one), a file's lines descending or shuffled, more changes
# than undo takes at once with bytes changed since on both sides of where it cuts them, a log of more than
# one read whose line ends fall on the read's edge. Undo puts the first old byte back where the last new
# one stands, back to front, and names the first 10 bytes it leaves in that order, then counts the rest.
group_undo_log_shapes() {
  python3 - "${launcher[@]}" <<'PY' || fail "undo of logs of other shapes"
import os, random, subprocess, sys

cli = sys.argv[1:]
SIG = b"\x03\x02\x01\x22"
STEP = 8  # a record head every 8 bytes
READ = 1 << 20  # what undo reads of its log at once
TAKEN = 1 << 14  # the changes undo hands its writer at once
rng = random.Random(7)
problems = []

def check(ok, what):
    if not ok:
        problems.append(what)

def run(args, env=None):
    # Into a file, not a pipe: a process Wine starts beside the program would hold a pipe open.
    with open("err", "wb") as err:
        code = subprocess.call(cli + args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err,
                               env=dict(os.environ, **(env or {})))
    return code, open("err", "rb").read().decode("utf-8", "replace").splitlines()

def make(name, count, charsets=(0xCC,)):
    data = b"".join(bytes([rng.choice(charsets)]) + SIG + b"..." for _ in range(count))
    open(name, "wb").write(data)
    return data

def rewrite(name, log, to):
    """The file's every record to TO, logged in batches of 64 KiB slices; the log's text."""
    if os.path.exists(log):
        os.remove(log)
    code, err = run(["rewrite", "--undo-log", log, "--from", "ALL", "--to", to, name],
                    {"GLYPHWRIGHT_SLICE_SIZE": "65536"})
    assert code == 0, err
    return open(log, "rb").read().decode()

def batches(text):
    """The header and folder lines, then each batch: its file and id lines and its change lines."""
    lines = text.split("\n")
    assert lines[-2:] == ["end", ""], lines[-3:]
    head, body, found = lines[:2], lines[2:-2], []
    for line in body:
        if line.startswith("file "):
            found.append([line])
        elif line.startswith("id "):
            found[-1].append(line)
        else:
            found[-1].append(line)
    return head, [(b[:2], b[2:]) for b in found]

def joined(head, parts):
    return "\n".join(head + [line for top, changes in parts for line in top + changes] + ["end", ""])

def undo(log, *options):
    return run(["undo", *options, log])

def left_messages(name, offsets, found, expected):
    """What undo says of bytes changed since: the first 10 in its order (descending), then a count."""
    told = sorted(offsets, reverse=True)
    said = ["glyphwright-cli: undo: %s: offset %d: holds 0x%02X, not 0x%02X, or no record stands there "
            "(changed since the rewrite): left as it is" % (name, o, found, expected) for o in told[:10]]
    if len(told) > 10:
        said.append("glyphwright-cli: undo: %s: %d more bytes changed since the rewrite: left as they are"
                    % (name, len(told) - 10))
    return said

def summary(restored, skipped, dry=False):
    if dry:
        return "glyphwright-cli: undo: dry run, nothing written: %d bytes would be restored, %d skipped, 0 files failed" % (restored, skipped)
    return "glyphwright-cli: undo: %d bytes restored, %d skipped, 0 files failed" % (restored, skipped)

def put_back_most(name, original, kept):
    """Every record's old byte back but every 64th's and those KEPT: undo finds them held already and
    counts them restored, with no write (each a call of its own under Wine)."""
    data = bytearray(open(name, "rb").read())
    for at in range(0, len(original), STEP):
        if at // STEP % 64 != 0 and at not in kept:
            data[at] = original[at]
    open(name, "wb").write(data)

def poke(name, offsets, byte):
    data = bytearray(open(name, "rb").read())
    for o in offsets:
        data[o] = byte
    open(name, "wb").write(data)

# Batches of one file over the same offsets, more changes than undo takes at once: two runs' logs as one;
# a run's log and a batch for its last byte alone (the one offset the two share, the end of one and the
# start of the other). Each byte goes back to the first run's old one; bytes someone changed after both
# are named with the last new one.
count = TAKEN + 4000
last = (count - 1) * STEP
for shape in ("two runs", "last again"):
    original = make("twice.bin", count)
    head, one = batches(rewrite("twice.bin", "first.log", "0"))
    check(len(one) > 1, shape + ": one batch only")
    if shape == "two runs":
        _, two = batches(rewrite("twice.bin", "second.log", "0x41"))
        since = [5 * STEP, 4000 * STEP, last]
    else:
        two = [(one[0][0], ["%d 00 41" % last])]
        poke("twice.bin", [last], 0x41)
        since = [(count - 2) * STEP, STEP]
    open("twice.log", "w").write(joined(head, one[::-1] + two))
    poke("twice.bin", since, 0x77)
    put_back_most("twice.bin", original, set(since) | {last})
    code, err = undo("twice.log")
    want = bytearray(original)
    for o in since:
        want[o] = 0x77
    check(code == 1 and err == left_messages("twice.bin", since, 0x77, 0x41 if shape == "two runs" else 0x00) +
          [summary(count - len(since), len(since))], "%s: %s %s" % (shape, code, err[-4:]))
    check(open("twice.bin", "rb").read() == want, shape + ": not every other byte back")

# A file's change lines descending, or shuffled (within each batch, the batches reversed): the same
# bytes back, the same bytes named.
for shape in ("descending", "shuffled"):
    name = shape + ".bin"
    count = 3000
    original = make(name, count, (0xCC, 0x00, 0xA1))
    head, parts = batches(rewrite(name, shape + ".log", "0x41"))
    reordered = []
    for top, changes in parts[::-1]:
        changes = changes[::-1] if shape == "descending" else rng.sample(changes, len(changes))
        reordered.append((top, changes))
    open(shape + ".log", "w").write(joined(head, reordered))
    since = [i * STEP for i in rng.sample(range(count), 25)]
    poke(name, since, 0x55)
    code, err = undo(shape + ".log")
    want = bytearray(original)
    for o in since:
        want[o] = 0x55
    check(code == 1 and err == left_messages(name, since, 0x55, 0x41) + [summary(count - 25, 25)],
          "%s: %s %s" % (shape, code, err[-4:]))
    check(open(name, "rb").read() == want, shape + ": not every other byte back")

# Bytes changed since around the point where undo's order (back to front) passes its first TAKEN
# changes: named as one pass would name them, dry or not.
count = TAKEN + 4464
original = make("edge.bin", count, (0xCC, 0x00, 0xA1))
rewrite("edge.bin", "edge.log", "0x41")
since = [(count - 1 - k) * STEP for k in range(TAKEN - 6, TAKEN + 10)]
poke("edge.bin", since, 0x66)
put_back_most("edge.bin", original, set(since))
rewritten = open("edge.bin", "rb").read()
for options in (["--dry-run"], []):
    code, err = undo("edge.log", *options)
    check(code == 1 and err == left_messages("edge.bin", since, 0x66, 0x41) + [summary(count - 16, 16, bool(options))],
          "edge %s: %s %s" % (options, code, err[-4:]))
    if options:
        check(open("edge.bin", "rb").read() == rewritten, "edge: the dry run wrote")
want = bytearray(original)
for o in since:
    want[o] = 0x66
check(open("edge.bin", "rb").read() == want, "edge: not every other byte back")

# A log longer than a read: a CR LF line end across the read's edge; the log cut mid-line at the edge;
# cut right before a line's LF at the edge (a line without its end, left out as any line cut short).
count = 100000
original = make("long.bin", count)
plain = rewrite("long.bin", "long.log", "0")
put_back_most("long.bin", original, set())
rewritten = open("long.bin", "rb").read()
check(len(plain) > READ + 100000, "long: the log fits one read")

def with_crs(lines, at, on_it):
    """The lines with CRs added to the first ones, so that the LF of a line lands at AT, its CR before it if ON_IT."""
    ends, position = [], 0
    for line in lines:
        position += len(line) + 1
        ends.append(position - 1)
    target = max(i for i, e in enumerate(ends) if e < at - 1 and at - e <= i + (1 if on_it else 0))
    added = at - ends[target]
    marked = set(range(added - 1)) | {target} if on_it else set(range(added))
    return "\n".join(line + "\r" if i in marked else line for i, line in enumerate(lines))

def restored_by(text):
    """The offsets of the whole change lines of a log's text."""
    offsets = []
    for line in text.split("\n")[:-1][2:]:
        fields = line.rstrip("\r").split(" ")
        if len(fields) == 3 and fields[0].isdigit():
            offsets.append(int(fields[0]))
    return offsets

lines = plain.split("\n")
across = with_crs(lines, READ, True)
check(across[READ - 1:READ + 1] == "\r\n", "long: no CR LF across the edge")
mid_line = plain if plain[READ - 1] != "\n" else plain.replace("\n", "\r\n", 1)
before_lf = with_crs(lines, READ, False)
check(before_lf[READ] == "\n" and before_lf[READ - 1] != "\r", "long: no bare LF at the edge")
for shape, text in (("CR LF across the edge", across), ("cut mid-line at the edge", mid_line[:READ]),
                    ("cut before an LF at the edge", before_lf[:READ])):
    open("long.bin", "wb").write(rewritten)
    if os.path.exists("shaped.log"):
        os.remove("shaped.log")
    open("shaped.log", "w", newline="").write(text)
    code, err = undo("shaped.log")
    back = restored_by(text)
    if shape == "CR LF across the edge":
        want_err = [summary(count, 0)]
    else:
        check(text[-1] != "\n" and len(text) == READ, shape + ": not cut at the edge")
        want_err = ["glyphwright-cli: undo: shaped.log:%d: cut short (the run stopped while writing it, before "
                    "changing those bytes): left out" % (text.count("\n") + 1),
                    "glyphwright-cli: undo: shaped.log: incomplete, no end line: the run that wrote it did not "
                    "finish; undoing what it holds", summary(len(back), 0)]
    want = bytearray(rewritten)
    for o in back:
        want[o] = 0xCC
    check(code == 0 and err == want_err, "%s: %s %s" % (shape, code, err[-4:]))
    check(open("long.bin", "rb").read() == want, shape + ": other bytes than the whole lines' restored")

for problem in problems:
    print(problem, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
}

# A case row of a table, 'OPTIONS # LINE # LINE...': sets options and
# want_rows (none when nothing follows the first '#').
split_case() {
  options=${1%% #*}
  want_rows=()
  IFS='#' read -r -a want_rows <<<"${1#*#}"
  want_rows=("${want_rows[@]# }")
  want_rows=("${want_rows[@]% }")
  [ -z "${want_rows[0]:-}" ] && want_rows=()
  return 0
}

# s.bin, by hand: 0 ANSI 'Arial', 11 RUSSIAN 'Arial', 22 RUSSIAN 'A\B', 31 0x05 'Tahoma', 43 ANSI 'Arial'.
make_selection_file() {
  printf "\\x00${signature}\\x05Arial\\xcc${signature}\\x05Arial\\xcc${signature}\\x03A\\\\B\\x05${signature}\\x06Tahoma\\x00${signature}\\x05Arial" >s.bin
}

group_scan_select() {
  make_selection_file
  local cases=(
    # options # the rows, by hand
    '--charset ANSI_CHARSET # 0|Arial|ANSI_CHARSET # 43|Arial|ANSI_CHARSET'
    '--charset russian_charset --charset 5 # 11|Arial|RUSSIAN_CHARSET # 22|A\\B|RUSSIAN_CHARSET # 31|Tahoma|???'
    '--charset=0xCC # 11|Arial|RUSSIAN_CHARSET # 22|A\\B|RUSSIAN_CHARSET'
    '--charset ALL --face Tahoma # 31|Tahoma|???'
    '--face A\\B # 22|A\\B|RUSSIAN_CHARSET'
    '--face A\x5cB --face Tahoma # 22|A\\B|RUSSIAN_CHARSET # 31|Tahoma|???'
    '--skip-face Arial # 22|A\\B|RUSSIAN_CHARSET # 31|Tahoma|???'
    '--charset 204 --skip-face Arial # 22|A\\B|RUSSIAN_CHARSET'
    '--charset GREEK_CHARSET #'
    '--face Arial --skip-face Arial #'
  )
  local row options want_rows
  for row in "${cases[@]}"; do
    split_case "$row"
    # shellcheck disable=SC2086
    run scan $options s.bin
    # As grep: 0 when a record is selected, 1 when none is.
    expect_status "$([ ${#want_rows[@]} -gt 0 ] && echo 0 || echo 1)" "scan $options"
    expect_rows "scan $options" "${want_rows[@]}"
  done
}

# a.bin: ANSI at 0 and 16, RUSSIAN at 9; b.bin: ANSI at 1; e.bin empty; n.bin no record.
group_count_list() {
  make_pair
  : >e.bin
  printf 'no record here' >n.bin
  local files=(a.bin missing.bin b.bin e.bin n.bin)
  local cases=(
    # options # the lines, by hand ('|' a tab)
    '-c # a.bin|3 # b.bin|1'
    '--count --include-zero # a.bin|3 # b.bin|1 # e.bin|0 # n.bin|0'
    '-c --charset RUSSIAN_CHARSET # a.bin|1'
    '-c --charset RUSSIAN_CHARSET --include-zero # a.bin|1 # b.bin|0 # e.bin|0 # n.bin|0'
    '-c --face DE # b.bin|1'
    '-l # a.bin # b.bin'
    '--files-with-records --charset RUSSIAN_CHARSET # a.bin'
    '-L # e.bin # n.bin'
    '--files-without-records --charset RUSSIAN_CHARSET # b.bin # e.bin # n.bin'
    '-l --charset GREEK_CHARSET #'
    '-c --no-filename # 3 # 1'
  )
  local row options want_rows
  for row in "${cases[@]}"; do
    split_case "$row"
    # shellcheck disable=SC2086
    run scan $options "${files[@]}"
    # The missing file fails as it does without the options, and only it is reported.
    expect_status 2 "scan $options"
    expect_rows "scan $options" "${want_rows[@]}"
    expect_file_message missing.bin "scan $options"
    [ "$(wc -l <err)" -eq 1 ] || fail "scan $options: more than the one message: $(cat err)"
  done
  # One operand: the count alone, unless -H asks for the path.
  run scan -c a.bin
  expect_status 0 "count of one file"
  expect_rows "count of one file" '3'
  run scan -c -H a.bin
  expect_rows "count of one file with -H" 'a.bin|3'
  run scan -L a.bin
  expect_status 1 "-L of a file with records"  # no file listed
  # -q: nothing printed, the run ends at the first selected record (no later file is
  # even reported), and the status tells: 0 found, 1 none, 2 none and trouble.
  local quiet_cases=(
    '0|-q a.bin|'
    '0|--quiet n.bin b.bin|'
    '1|-q n.bin e.bin|'
    '1|-q --charset GREEK_CHARSET a.bin b.bin|'
    '0|-q missing.bin a.bin|missing.bin'
    '0|-q a.bin missing.bin|'
    '2|-q missing.bin n.bin|missing.bin'
    '2|-q -c a.bin|usage'
    '2|-q --json a.bin|usage'
  )
  local want args reported
  for row in "${quiet_cases[@]}"; do
    IFS='|' read -r want args reported <<<"$row"
    # shellcheck disable=SC2086
    run scan $args
    expect_status "$want" "scan $args"
    expect_no_output "scan $args"
    case $reported in
      '') [ ! -s err ] || fail "scan $args: stderr should be empty, has: $(cat err)" ;;
      usage) grep -q "Try 'glyphwright-cli --help'" err || fail "scan $args: no usage error: $(cat err)" ;;
      *) expect_file_message "$reported" "scan $args" ;;
    esac
  done
  expect_no_output "-L of a file with records"
  # Walk order, and a file whose one record lies in its last slice.
  mkdir -p tree/b tree/a
  cp a.bin tree/b/1.bin
  cp n.bin tree/a/2.bin
  { head -c 3000 /dev/zero; printf "\\x00${signature}\\x01Z"; } >tree/0.bin
  local s=/
  [ "${#launcher[@]}" -eq 1 ] || s='\'
  local threads
  for threads in 1 4; do
    GLYPHWRIGHT_SLICE_SIZE=300 run scan -r -j "$threads" -l tree
    expect_rows "-l over a walk, $threads threads" "tree${s}0.bin" "tree${s}b${s}1.bin"
    GLYPHWRIGHT_SLICE_SIZE=300 run scan -r -j "$threads" -L tree
    expect_rows "-L over a walk, $threads threads" "tree${s}a${s}2.bin"
    GLYPHWRIGHT_SLICE_SIZE=7 run scan -r -j "$threads" -c tree
    expect_rows "-c over a walk, $threads threads" "tree${s}0.bin|1" "tree${s}b${s}1.bin|3"
  done
  # A dense file in many slices: its path once, its count whole.
  printf "\\xcc${signature}\\x04Abcd%.0s" $(seq 5000) >dense.bin
  GLYPHWRIGHT_SLICE_SIZE=100 run scan -j 8 -l dense.bin b.bin
  expect_rows "-l over a file of many slices" 'dense.bin' 'b.bin'
  GLYPHWRIGHT_SLICE_SIZE=100 run scan -j 8 -c dense.bin b.bin
  expect_rows "-c over a file of many slices" 'dense.bin|5000' 'b.bin|1'
  # -l stops at the first record: a stream that never ends still gets its answer
  # (the record, then more than the 64 KiB block a stream is read by, then nothing).
  local status
  # The writer goes on until the reader has gone.
  { printf "\\x00${signature}\\x01A"; head -c 70000 /dev/zero; while sleep 0.1; do printf 'x' || break; done; } |
    timeout 20 "${launcher[@]}" scan -l - >out 2>err
  status=${PIPESTATUS[1]}
  [ "$status" -eq 0 ] || fail "-l on a stream that stays open: exit code $status (124: it read on)"
  expect_rows "-l on a stream that stays open" '-'
}

# -Z: every path raw and ended by NUL, so that another program reads any name back.
group_null_output() {
  make_pair
  local names=('sp ace.bin' 'ü.bin')
  # Names that only POSIX allows: a backslash, a tab, a line feed, a byte outside UTF-8.
  [ "${#launcher[@]}" -eq 1 ] && names+=('back\slash.bin' $'t\tn\nx.bin' $'\xff.bin')
  mkdir tree
  local name
  for name in "${names[@]}"; do cp a.bin "tree/$name"; done
  cp b.bin tree/plain.bin
  printf 'none' >tree/empty.bin
  local s=/
  [ "${#launcher[@]}" -eq 1 ] || s='\'
  # The reference: the names sorted as bytes, each raw and NUL-ended.
  local sorted=()
  mapfile -d '' sorted < <(printf '%s\0' "${names[@]}" plain.bin | LC_ALL=C sort -z)
  : >want
  for name in "${sorted[@]}"; do printf 'tree%s%s\0' "$s" "$name" >>want; done
  run scan -r -l -Z tree
  expect_status 0 "-l -Z"
  cmp -s want out || fail "-l -Z: paths differ:"$'\n'"$(diff <(od -c want) <(od -c out) | head)"
  # -L and -c: the NUL in place of the line feed and of the tab.
  run scan -r -L --null tree
  printf 'tree%sempty.bin\0' "$s" >want
  cmp -s want out || fail "-L -Z: $(od -c out | head -3)"
  run scan -c -Z tree/plain.bin "tree/${names[0]}"
  printf 'tree/plain.bin\0001\ntree/%s\0003\n' "${names[0]}" >want
  cmp -s want out || fail "-c -Z: $(od -c out | head -3)"
  # Rows: the NUL after the path, the rest of the row as without -Z.
  run scan -Z -H "tree/${names[1]}"
  printf 'tree/%s\0000\tA\tANSI_CHARSET\ntree/%s\0009\tB\tRUSSIAN_CHARSET\ntree/%s\00016\tC\tANSI_CHARSET\n' \
    "${names[1]}" "${names[1]}" "${names[1]}" >want
  cmp -s want out || fail "rows with -Z: $(od -c out | head -4)"

  # The pipeline of the docs: the files with ANSI records, rewritten by the list -0 reads.
  "${launcher[@]}" scan -r -l -Z --charset ANSI_CHARSET tree 2>err |
    "${launcher[@]}" rewrite --files-from - -0 --from ANSI_CHARSET --to RUSSIAN_CHARSET >out 2>>err
  status=$?
  [ "$status" -eq 0 ] || fail "scan -l -Z | rewrite --files-from - -0: exit code $status: $(cat err)"
  for name in "${names[@]}"; do
    expect_changed_bytes a.orig "tree/$name" "1 0 314;17 0 314;" "the listed file '$name'"
  done
  expect_changed_bytes b.orig tree/plain.bin "2 0 314;" "the listed file plain.bin"
  # And xargs -0: every name reaches the program as one argument.
  if [ "${#launcher[@]}" -eq 1 ]; then
    "${launcher[@]}" scan -r -l -Z tree | xargs -0 "${launcher[@]}" scan -c -H --charset RUSSIAN_CHARSET >out 2>err
    : >want
    for name in "${sorted[@]}"; do
      [ "$name" = plain.bin ] && count=1 || count=3
      printf 'tree/%s\t%d\n' "$(printf '%s' "$name" | sed 's/\\/\\\\/g; s/\t/\\x09/g' | sed -z 's/\n/\\x0a/g')" "$count" >>want
    done
    cmp -s want out || fail "scan -l -Z | xargs -0: $(diff want out)"
  fi
}

# --json: every line parses, and paths and faces read back byte for byte.
group_json() {
  mkdir d
  local odd='d/ü é.bin'
  [ "${#launcher[@]}" -eq 1 ] && odd=$'d/\xff\t.bin'
  # The face bytes C0 F0 E8 E0 EB are "Arial" in Cyrillic (CP1251), not UTF-8; "A\"\\" is.
  printf "\\xcc${signature}\\x05\\xc0\\xf0\\xe8\\xe0\\xeb\\x00${signature}\\x03A\"\\\\" >"$odd"
  printf "\\x05${signature}\\x02\\x00\\n" >d/plain.bin
  cp "$odd" odd.orig
  # By hand: each record's path, offset, face (hex), charset name (or null) and byte.
  cat >want.py <<'PY'
import os, sys
odd = os.fsencode(sys.argv[1])
sep = sys.argv[2].encode()
odd = odd.replace(b"/", sep)
plain = b"d" + sep + b"plain.bin"
# In walk order: "plain.bin" sorts before the odd name's first byte (0xC3 or 0xFF).
scan = [
    (plain, 0, "000a", None, 5),
    (odd, 0, "c0f0e8e0eb", "RUSSIAN_CHARSET", 204),
    (odd, 11, "41225c", "ANSI_CHARSET", 0),
]
PY
  cat >check.py <<'PY'
import base64, json, sys
exec(open("want.py").read())
def data(field):
    assert set(field) in ({"text"}, {"bytes"}), field
    if "text" in field:
        return field["text"].encode("utf-8")
    return base64.b64decode(field["bytes"], validate=True)
mode = sys.argv[3]
lines = open("out", "rb").read().split(b"\n")
assert lines[-1] == b"", "the output does not end with a line feed"
objects = [json.loads(line) for line in lines[:-1]]
records = [o for o in objects if o["type"] == "record"]
got = [(data(o["path"]), o["offset"], data(o["face"]).hex(), o["charset"], o["byte"]) for o in records]
if mode == "scan":
    assert got == scan, got
    assert objects[-1] == {"type": "summary", "files": 2, "files_failed": 0, "files_not_done": 0, "records": 3}, objects[-1]
else:
    # rewrite --from RUSSIAN_CHARSET --to ANSI_CHARSET: the first record changes, the others stand.
    want = [scan[0], (odd, 0, scan[1][2], "ANSI_CHARSET", 0), scan[2]]
    assert got == want, got
    changes = [(o["old"], o["new"], o["changed"]) for o in records]
    assert changes == [(5, 5, False), (204, 0, True), (0, 0, False)], changes
    assert objects[-1] == {"type": "summary", "dry_run": mode == "dry-run", "rewritten": 1, "already_set": 0,
                           "skipped": 0, "files_failed": 0, "files_not_done": 0}, objects[-1]
assert [o["type"] for o in objects] == ["record"] * len(records) + ["summary"]
PY
  local s=/
  [ "${#launcher[@]}" -eq 1 ] || s='\'
  run scan --json -r d
  expect_status 0 "scan --json"
  python3 check.py "$odd" "$s" scan 2>pyerr || fail "scan --json: $(cat pyerr)"
  local mode
  for mode in dry-run rewrite; do
    local options=(--from RUSSIAN_CHARSET --to ANSI_CHARSET)
    [ "$mode" = dry-run ] && options+=(--dry-run)
    run rewrite --json -r "${options[@]}" d
    expect_status 0 "rewrite --json ($mode)"
    python3 check.py "$odd" "$s" "$mode" 2>pyerr || fail "rewrite --json ($mode): $(cat pyerr)"
    # The summary is the last object, not a line on stderr.
    [ ! -s err ] || fail "rewrite --json ($mode): stderr: $(cat err)"
  done
  expect_changed_bytes odd.orig "$odd" "1 314 0;" "rewrite --json"
}

# However a run ends (an interrupt, a failed output, a limit), each file
# begun is finished and every change is told. Each check holds wherever the
# signal lands: before the first file, during the run, or after its end.
group_encoding() {
  # 0: RUSSIAN "Таймс" in CP1251 bytes; 11: the same bytes as ANSI; 22: DEFAULT, with CP1251's undefined 0x98
  # and the text \x41; 34: SHIFTJIS "日本" and a lead byte cut off by the end of the face.
  printf "\\xcc${signature}\\x05\\xd2\\xe0\\xe9\\xec\\xf1\\x00${signature}\\x05\\xd2\\xe0\\xe9\\xec\\xf1" >e.bin
  printf "\\x01${signature}\\x06\\xd2\\x98\\\\x41\\x80${signature}\\x05\\x93\\xfa\\x96\\x7b\\x93" >>e.bin
  cp e.bin e.orig
  local cases=(
    # options # rows, written from the code pages' tables
    '-E cp1251 # 0|Таймс|RUSSIAN_CHARSET # 11|Таймс|ANSI_CHARSET # 22|Т\x98\\x41|DEFAULT_CHARSET # 34|“ъ–{“|SHIFTJIS_CHARSET'
    '--encoding=Windows-1251 # 0|Таймс|RUSSIAN_CHARSET # 11|Таймс|ANSI_CHARSET # 22|Т\x98\\x41|DEFAULT_CHARSET # 34|“ъ–{“|SHIFTJIS_CHARSET'
    '-E auto # 0|Таймс|RUSSIAN_CHARSET # 11|Òàéìñ|ANSI_CHARSET # 22|\xd2\x98\\x41|DEFAULT_CHARSET # 34|日本\x93|SHIFTJIS_CHARSET'
    '-E AUTO --face Таймс # 0|Таймс|RUSSIAN_CHARSET'
    '-E1251 --face Таймс # 0|Таймс|RUSSIAN_CHARSET # 11|Таймс|ANSI_CHARSET'
    '-E auto --face \xd2\xe0\xe9\xec\xf1 # 0|Таймс|RUSSIAN_CHARSET # 11|Òàéìñ|ANSI_CHARSET'
    '-E auto --skip-face Òàéìñ --skip-face 日本\x93 # 0|Таймс|RUSSIAN_CHARSET # 22|\xd2\x98\\x41|DEFAULT_CHARSET'
    # A row's face given back names its record alone: "\x98" an undecoded byte, "\\x41" the text.
    '-E cp1251 --face Т\x98\\x41 # 22|Т\x98\\x41|DEFAULT_CHARSET'
    '-E cp1251 --face Т\x98Ax41 # '
    '-E 1251 --face Тайм\xf1 # '
  )
  local row options rows
  for row in "${cases[@]}"; do
    options=${row%% # *}
    rows=()
    IFS=$'\n' read -r -d '' -a rows < <(sed 's/ #\( \|$\)/\n/g' <<<"${row#* # }" | sed '/^$/d'; printf '\0')
    # shellcheck disable=SC2086
    run scan $options e.bin
    # As grep: 1 when no record is selected.
    expect_status "$([ ${#rows[@]} -gt 0 ] && echo 0 || echo 1)" "scan $options"
    expect_rows "scan $options" "${rows[@]}"
    [ ! -s err ] || fail "scan $options: stderr: $(cat err)"
  done

  # A face typed as text matches no bytes without -E: said once, however many files and faces.
  run scan --face Таймс --face Ариал e.bin e.bin
  expect_status 1 "scan --face in UTF-8 without -E"
  expect_no_output "scan --face in UTF-8 without -E"
  local hint="glyphwright-cli: no face matched 'Таймс'; faces are compared as bytes: give -E cp1251 (or -E auto)"
  hint+=" to match faces in their code page"
  [ "$(cat err)" = "$hint" ] || fail "the hint without -E: stderr is '$(cat err)'"
  for options in "-E auto --face Ариал" "--face Arial" "--face \\xd2"; do
    # shellcheck disable=SC2086
    run scan $options e.bin
    [ ! -s err ] || fail "scan $options: no hint expected: $(cat err)"
  done
  run rewrite --face Таймс --from ALL --to 0 e.bin
  expect_status 0 "rewrite --face in UTF-8 without -E"
  [ "$(head -n 1 err)" = "$hint" ] || fail "rewrite's hint: stderr is '$(cat err)'"
  expect_last_message "glyphwright-cli: 0 records rewritten, 0 already set, 0 skipped, 0 files failed" \
    "rewrite's summary after the hint"
  cmp -s e.orig e.bin || fail "rewrite without a match changed e.bin"

  # The rewrite matches in the old charset's code page and shows the row in the new one's.
  run rewrite -E auto --face Òàéìñ --from ANSI_CHARSET --to RUSSIAN_CHARSET e.bin
  expect_status 0 "rewrite -E auto"
  expect_rows "rewrite -E auto" '0|Таймс|RUSSIAN_CHARSET' '11|Таймс|RUSSIAN_CHARSET' \
    '22|\xd2\x98\\x41|DEFAULT_CHARSET' '34|日本\x93|SHIFTJIS_CHARSET'
  expect_changed_bytes e.orig e.bin "12 0 314;" "rewrite -E auto"
  cp e.orig e.bin

  # JSON keeps the bytes and adds the text, where every byte of the face decodes.
  run scan -E auto --json e.bin
  expect_status 0 "scan -E auto --json"
  python3 - <<'PY' 2>pyerr || fail "scan -E auto --json: $(cat pyerr)"
import base64, json
lines = open("out", "rb").read().decode("utf-8").splitlines()
got = [json.loads(line) for line in lines[:-1]]
def face(o):
    return base64.b64decode(o["face"]["bytes"]) if "bytes" in o["face"] else o["face"]["text"].encode()
want = [(0, "d2e0e9ecf1", 1251, "Таймс"), (11, "d2e0e9ecf1", 1252, "Òàéìñ"), (22, "d2985c783431", None, None),
        (34, "93fa967b93", 932, None)]
assert [(o["offset"], face(o).hex(), o["code_page"], o["face_decoded"]) for o in got] == want, got
assert list(got[0]) == ["type", "path", "offset", "face", "code_page", "face_decoded", "charset", "byte"], got[0]
PY
  run scan --json e.bin
  grep -q 'code_page\|face_decoded' out && fail "scan --json without -E: $(head -n 1 out)"

  local usage
  for usage in "scan -E cp437 e.bin" "scan -E e.bin" "scan --encoding= e.bin" "undo -E auto log"; do
    # shellcheck disable=SC2086
    run $usage
    expect_status 2 "$usage"
    expect_no_output "$usage"
  done
}

group_run_end() {
  local sanitized=0
  grep -q -a -m 1 -e __asan_init -e __tsan_init "$cli" && sanitized=1
  cat >ends.py <<'PY'
import os, signal, subprocess, sys, time

cli, case = sys.argv[1], sys.argv[2]
SIG = b"\x03\x02\x01\x22"
# Each changed file is flushed to disk: few, but more than a run begins at once (closed_pipe).
FOLDERS, PER_FOLDER = (30, 100) if case == "closed_pipe" else (6, 100)
A_AT = 2  # each file: "xx", ANSI 'A' at 2, "yy", RUSSIAN 'B'
BODY = b"xx" + bytes([0]) + SIG + b"\x01A" + b"yy" + bytes([204]) + SIG + b"\x01B"
paths = [f"t/d{d:02}/f{i:03}.bin" for d in range(FOLDERS) for i in range(PER_FOLDER)]

def make_tree():
    if os.path.exists("u.log"):
        os.remove("u.log")
    for p in paths:
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(BODY)

def changed_files():
    """The files changed, each checked to be changed exactly as asked or not at all."""
    changed = []
    for p in paths:
        data = open(p, "rb").read()
        if data == BODY:
            continue
        want = bytearray(BODY)
        want[A_AT] = 238
        assert data == want, f"{p} is changed in another way: {data!r}"
        changed.append(p)
    return changed

def row(p):
    return f"{p}\t{A_AT}\tA\tANSI_CHARSET\tEASTEUROPE_CHARSET\n"

def undo_restores_all():
    r = subprocess.run([cli, "undo", "u.log"], capture_output=True)
    assert r.returncode == 0, r.stderr
    assert changed_files() == [], "undo left changed files"

def rewrite_argv():
    return [cli, "rewrite", "-r", "--changed", "--undo-log", "u.log", "--from", "ANSI_CHARSET",
            "--to", "EASTEUROPE_CHARSET", "t"]

def start(stdout, ignore_int=False):
    def child():
        signal.signal(signal.SIGINT, signal.SIG_IGN if ignore_int else signal.SIG_DFL)
    return subprocess.Popen(rewrite_argv(), stdout=stdout, stderr=open("err", "wb"), preexec_fn=child)

def once_it_has_begun(process):
    """Waits for the first row, or the run's end: when the signal lands is not the verdict."""
    while process.poll() is None and os.path.getsize("out") == 0:
        time.sleep(0.001)

def summary_count(line):
    return int(line.split(" record")[0].split(": ")[1])

def interrupted(name, signum):
    make_tree()
    with open("out", "wb") as out:
        process = start(out)
        once_it_has_begun(process)
        process.send_signal(signum)
        status = process.wait()
    changed = changed_files()
    # Files are begun in walk order and each begun one is finished: the changed ones lead the list.
    assert changed == paths[:len(changed)], "a file was skipped before a changed one"
    assert open("out").read() == "".join(row(p) for p in changed), "the rows are not those of the files changed"
    lines = open("err").read().splitlines()
    summary = lines[-1]
    assert summary_count(summary) == len(changed), summary
    if status == 0:
        assert len(changed) == len(paths), f"exit 0 with {len(changed)} files changed"
    else:
        assert status == 128 + signum, f"{name}: exit {status}"
        assert lines[-2] == f"glyphwright-cli: interrupted ({name}): the files begun were finished, no other was begun", lines
    undo_restores_all()

def ignored_interrupt():
    make_tree()
    with open("out", "wb") as out:
        process = start(out, ignore_int=True)
        once_it_has_begun(process)
        process.send_signal(signal.SIGINT)
        status = process.wait()
    assert status == 0, f"an ignored SIGINT ended the run: exit {status}"
    assert changed_files() == paths
    undo_restores_all()

def second_interrupt():
    make_tree()
    with open("out", "wb") as out:
        process = start(out)
        once_it_has_begun(process)
        process.send_signal(signal.SIGTERM)
        process.send_signal(signal.SIGTERM)
        status = process.wait()
    assert status in (0, 128 + signal.SIGTERM, -signal.SIGTERM), f"exit {status}"
    changed_files()  # whole bytes only, whatever else was cut short
    undo_restores_all()

def closed_pipe():
    make_tree()
    reader, writer = os.pipe()
    os.close(reader)  # the reader is gone before the first row
    process = start(writer)
    os.close(writer)
    status = process.wait()
    changed = changed_files()
    lines = open("err").read().splitlines()
    assert status == 1, f"exit {status}"
    assert lines[0] == "glyphwright-cli: cannot write the output: Broken pipe", lines[:3]
    named = [l[len("glyphwright-cli: "):-len(": rewritten, but its rows were not written")]
             for l in lines[1:-1]]
    assert named == changed, f"named {len(named)} files, changed {len(changed)}"
    assert lines[-1].endswith(" files not done") or lines[-1].endswith(" file not done"), lines[-1]
    # Seen at the first file's end: the files begun then are a small part of the list.
    assert len(changed) < len(paths) // 2, f"{len(changed)} of {len(paths)} files rewritten after the output failed"
    undo_restores_all()

def descriptor_limit():
    global paths
    paths = paths[:300]
    make_tree()
    r = subprocess.run(rewrite_argv(), capture_output=True,
                       preexec_fn=lambda: __import__("resource").setrlimit(
                           __import__("resource").RLIMIT_NOFILE, (64, 64)))
    assert r.returncode == 0, r.stderr.decode()[:500]
    assert r.stderr.decode().splitlines() == [
        "glyphwright-cli: 300 records rewritten, 0 already set, 0 skipped, 0 files failed"], r.stderr[:500]
    assert changed_files() == paths

cases = {"interrupt": lambda: [interrupted(n, s) for n, s in
                               (("SIGINT", signal.SIGINT), ("SIGTERM", signal.SIGTERM), ("SIGHUP", signal.SIGHUP))],
         "ignored": ignored_interrupt, "second": second_interrupt, "closed_pipe": closed_pipe,
         "descriptors": descriptor_limit}
cases[case]()
PY
  local case
  for case in interrupt ignored second closed_pipe descriptors; do
    rm -rf t u.log
    python3 ends.py "$cli" "$case" 2>pyerr || fail "$case: $(tail -n 3 pyerr)"
  done
  # Many threads under an address-space limit: fewer threads, never an abort.
  if [ "$sanitized" -eq 0 ]; then
    python3 -c "
r = bytes([0, 3, 2, 1, 0x22, 6]) + b'Tahoma'
open('dense.bin', 'wb').write((r + b'.' * (64 - len(r))) * (1 << 18))"
    local status=0
    prlimit --as=$((800 << 20)) "$cli" rewrite -j 64 --from ALL --to 1 dense.bin >/dev/null 2>err || status=$?
    [ "$status" -eq 0 ] || fail "rewrite -j 64 in 800 MiB of address space: exit $status: $(head -c 300 err)"
    expect_last_message "glyphwright-cli: 262144 records rewritten, 0 already set, 0 skipped, 0 files failed" \
      "rewrite -j 64 in 800 MiB of address space"
  fi
}

# A slice fails (the undo log cannot be written, the file shrinks) while
# later slices of the same file store on other threads, or the run is
# killed: every byte changed is told, by a row, in the summary and in the
# log, whichever slice got there first.
group_told() {
  cat >told.py <<'PY'
import mmap, os, re, resource, signal, subprocess, sys

cli, case = sys.argv[1], sys.argv[2]
SIG = b"\x03\x02\x01\x22"
UNIT = b"\xcc" + SIG + b"\x04Face" + b"." * 54  # a record every 64 bytes
RECORDS = 1 << 16
SLICE = 4096  # 16 slices of 4 MiB: many under way at once
ORIGINAL = UNIT * RECORDS
ENV = dict(os.environ, GLYPHWRIGHT_SLICE_SIZE=str(SLICE))
ARGV = [cli, "rewrite", "-j", "8", "--changed", "--from", "ALL", "--to", "ANSI_CHARSET", "f.bin"]

def fresh():
    for name in ("f.bin", "u.log"):
        if os.path.exists(name):
            os.remove(name)
    with open("f.bin", "wb") as f:
        f.write(ORIGINAL)

def changed_offsets(data):
    """Offsets of the bytes that differ from the original; each must be a charset byte set to 0."""
    changed = [i for i in range(0, len(data), 64) if data[i] != ORIGINAL[i]]
    assert all(data[i] == 0 for i in changed), "a byte changed to another value"
    rest = bytearray(data)
    for i in changed:
        rest[i] = ORIGINAL[i]
    assert bytes(rest) == ORIGINAL[:len(data)], "a byte other than a charset byte changed"
    return changed

def rows(out):
    told = []
    for line in out.decode().splitlines():
        offset, face, old, new = line.split("\t")
        assert (face, old, new) == ("Face", "RUSSIAN_CHARSET", "ANSI_CHARSET"), line
        told.append(int(offset))
    return told

def summary_count(err):
    return int(re.search(r"glyphwright-cli: (\d+) records? rewritten", err.splitlines()[-1]).group(1))

def logged(path):
    """(offset, old, new) of each change line of the log, which holds only whole lines."""
    text = open(path, "rb").read()
    assert text == b"" or text.endswith(b"\n"), "the log ends in half a line"
    return {int(o): (old, new) for o, old, new in re.findall(rb"^(\d+) ([0-9A-F]{2}) ([0-9A-F]{2})$", text, re.M)}

def undo_restores():
    r = subprocess.run([cli, "undo", "u.log"], capture_output=True)
    assert r.returncode == 0, r.stderr.decode()[-300:]
    assert open("f.bin", "rb").read() == ORIGINAL, "undo left bytes changed"

def log_fails(limit):
    fresh()
    def limited():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    r = subprocess.run(ARGV + ["--undo-log", "u.log"], capture_output=True, env=ENV, preexec_fn=limited)
    err = r.stderr.decode()
    changed = changed_offsets(open("f.bin", "rb").read())
    assert r.returncode == 1, f"exit {r.returncode}: {err[-300:]}"
    assert 0 < len(changed) < RECORDS, f"the log's limit let {len(changed)} of {RECORDS} through"
    assert sorted(rows(r.stdout)) == changed, "the rows are not the bytes changed"
    assert summary_count(err) == len(changed), err.splitlines()[-1]
    said = re.search(r"f\.bin: changed in part \((\d+) records?, each in the undo log\)", err)
    assert said and int(said.group(1)) == len(changed), err[-500:]
    assert set(changed) <= set(logged("u.log")), "a byte changed that the log does not hold"
    undo_restores()

def shrinks():
    fresh()
    cut = len(ORIGINAL) // 3
    view = mmap.mmap(os.open("f.bin", os.O_RDWR), 0)
    run = subprocess.Popen(ARGV, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV)
    while run.poll() is None and view.find(b"\x00" + SIG) < 0:
        pass  # once the first store has landed
    view.close()
    os.truncate("f.bin", cut)
    out, err = run.communicate()
    data = open("f.bin", "rb").read()
    assert len(data) == cut, f"the file is {len(data)} bytes long, not {cut}"
    told = rows(out)
    assert len(told) == summary_count(err.decode()), "the summary counts other records than the rows"
    below = [o for o in told if o < cut]
    assert sorted(below) == changed_offsets(data), "the rows below the new end are not the bytes changed"

def killed():
    fresh()
    view = mmap.mmap(os.open("f.bin", os.O_RDWR), 0)
    run = subprocess.Popen(ARGV + ["--undo-log", "u.log"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           env=ENV)
    while run.poll() is None and view.find(b"\x00" + SIG) < 0:
        pass
    run.kill()
    run.wait()
    view.close()
    changed = changed_offsets(open("f.bin", "rb").read())
    log = logged("u.log")
    assert all(log.get(o) == (b"CC", b"00") for o in changed), "a byte changed that the log does not hold"
    undo_restores()

{"log": lambda: [log_fails(limit) for limit in (64 << 10, 300 << 10, 700 << 10)],
 "shrinks": shrinks, "killed": killed}[case]()
PY
  local case trial
  for case in log shrinks killed; do
    for trial in 1 2 3; do
      python3 told.py "$cli" "$case" 2>pyerr || fail "$case, trial $trial: $(tail -n 3 pyerr)"
    done
  done
}

if ! declare -F "group_$group" >/dev/null; then
  echo "no such group: $group" >&2
  exit 2
fi
"group_$group"
[ "$failures" -eq 0 ] || exit 1
echo "$group: passed"
