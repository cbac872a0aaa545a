#!/usr/bin/env bash
# End-to-end cases of glyphwright-cli, one group per run:
#   cli_test.sh GROUP CLI [EMULATOR...]
# The emulator (wine for the Windows tree) runs the program; the cases are the same.
set -uo pipefail
group=$1
cli=$(realpath "$2")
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
  expect_status 0 "empty file"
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
    # exit code | arguments | the name the message gives
    "1|scan missing.bin|missing.bin"
    "1|scan folder|folder"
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
  )
  local args
  for args in "${cases[@]}"; do
    # shellcheck disable=SC2086
    run $args
    expect_status 2 "usage error '$args'"
    expect_no_output "usage error '$args'"
    head -n 1 err | grep -q '^glyphwright-cli: ' || fail "usage error '$args': message lacks the prefix"
    grep -q '^Usage:' err || fail "usage error '$args': no usage on stderr"
    cmp -s a.orig a.bin || fail "usage error '$args' changed the file"
  done
}

group_several_files() {
  make_pair
  printf "\\xa1${signature}\\x01G" >ü.bin
  run scan a.bin missing.bin b.bin ü.bin
  expect_status 1 "scan with one missing file"
  expect_rows "scan with one missing file" 'a.bin|0|A|ANSI_CHARSET' 'a.bin|9|B|RUSSIAN_CHARSET' \
    'a.bin|16|C|ANSI_CHARSET' 'b.bin|1|DE|ANSI_CHARSET' 'ü.bin|0|G|GREEK_CHARSET'
  expect_file_message missing.bin "scan with one missing file"
  [ "$(wc -l <err)" -eq 1 ] || fail "scan with one missing file: more than one message: $(cat err)"

  run rewrite --from ANSI_CHARSET --to RUSSIAN_CHARSET a.bin missing.bin b.bin
  expect_status 1 "rewrite with one missing file"
  expect_rows "rewrite with one missing file" 'a.bin|0|A|RUSSIAN_CHARSET' 'a.bin|9|B|RUSSIAN_CHARSET' \
    'a.bin|16|C|RUSSIAN_CHARSET' 'b.bin|1|DE|RUSSIAN_CHARSET'
  expect_file_message missing.bin "rewrite with one missing file"
  expect_last_message "glyphwright-cli: 3 records rewritten, 0 skipped, 1 file failed" "rewrite summary"
  expect_changed_bytes a.orig a.bin "1 0 314;17 0 314;" "rewrite with one missing file"
  expect_changed_bytes b.orig b.bin "2 0 314;" "rewrite with one missing file"
}

group_rewrite() {
  make_pair
  # Names in any letter case, either option form.
  run rewrite --from=ansi_charset --to Russian_Charset a.bin
  expect_status 0 "rewrite"
  expect_rows "rewrite" '0|A|RUSSIAN_CHARSET' '9|B|RUSSIAN_CHARSET' '16|C|RUSSIAN_CHARSET'
  expect_last_message "glyphwright-cli: 2 records rewritten, 0 skipped, 0 files failed" "rewrite summary"
  expect_changed_bytes a.orig a.bin "1 0 314;17 0 314;" "rewrite"
  cp out rewritten
  run scan a.bin
  cmp -s rewritten out || fail "a scan after the rewrite does not list the rows the rewrite printed"

  # Again: the bytes are no longer ANSI, so nothing is chosen.
  run rewrite --from ANSI_CHARSET --to RUSSIAN_CHARSET a.bin
  expect_last_message "glyphwright-cli: 0 records rewritten, 0 skipped, 0 files failed" "second rewrite"
  expect_changed_bytes a.orig a.bin "1 0 314;17 0 314;" "second rewrite"

  # ALL takes every record, a nameless charset too.
  printf "\\x05${signature}\\x01X\\xcc${signature}\\x01Y" >n.bin
  cp n.bin n.orig
  run rewrite --from all --to OEM_CHARSET n.bin
  expect_status 0 "rewrite ALL"
  expect_rows "rewrite ALL" '0|X|OEM_CHARSET' '7|Y|OEM_CHARSET'
  expect_changed_bytes n.orig n.bin "1 5 377;8 314 377;" "rewrite ALL"
  expect_last_message "glyphwright-cli: 2 records rewritten, 0 skipped, 0 files failed" "rewrite ALL summary"
}

group_dry_run() {
  make_pair
  run rewrite --dry-run --from ANSI_CHARSET --to RUSSIAN_CHARSET a.bin b.bin
  expect_status 0 "dry run"
  expect_rows "dry run" 'a.bin|0|A|RUSSIAN_CHARSET' 'a.bin|9|B|RUSSIAN_CHARSET' 'a.bin|16|C|RUSSIAN_CHARSET' \
    'b.bin|1|DE|RUSSIAN_CHARSET'
  expect_last_message \
    "glyphwright-cli: dry run, nothing written: 3 records would be rewritten, 0 skipped, 0 files failed" \
    "dry run summary"
  cmp -s a.orig a.bin || fail "dry run changed a.bin"
  cmp -s b.orig b.bin || fail "dry run changed b.bin"
  # What the dry run showed is what the rewrite does.
  cp out dry
  run rewrite --from ANSI_CHARSET --to RUSSIAN_CHARSET a.bin b.bin
  cmp -s dry out || fail "the rewrite printed other rows than its dry run"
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
  run --version
  expect_status 0 "--version"
  grep -Eqx 'glyphwright-cli [0-9]+\.[0-9]+\.[0-9]+' out || fail "--version printed: $(cat out)"
}

# Progress needs a terminal on stderr: script(1) gives one, natively only.
group_progress() {
  make_pair
  local files=() i
  for i in $(seq 10); do
    cp a.bin "f$i.bin"
    files+=("f$i.bin")
  done
  run scan "${files[@]}"
  cp out plain
  [ ! -s err ] || fail "progress in a pipe: stderr not empty: $(cat err)"
  # What reaches the terminal (stderr) comes out of script's own stdout.
  script -qec "$(printf '%q ' "${launcher[@]}" scan "${files[@]}") >out" /dev/null >terminal </dev/null
  cmp -s plain out || fail "progress: stdout differs from the run without a terminal"
  grep -q $'\rglyphwright-cli: \[10/10\] scanning' terminal || fail "progress: no progress line drawn"
  # Cleared at the end: the last thing drawn is a line of blanks between carriage returns.
  tr '\r' '\n' <terminal >lines
  [ "$(tail -c 1 lines | od -An -c | tr -d ' ')" = '\n' ] && tail -n 1 lines | grep -Eqx ' +' ||
    fail "progress: line not cleared at the end: $(tail -c 100 terminal | od -c | tail -3)"
}

if ! declare -F "group_$group" >/dev/null; then
  echo "no such group: $group" >&2
  exit 2
fi
"group_$group"
[ "$failures" -eq 0 ] || exit 1
echo "$group: passed"
