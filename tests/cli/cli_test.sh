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
  expect_last_message "glyphwright-cli: 3 records rewritten, 0 already set, 0 skipped, 1 file failed" "rewrite summary"
  expect_changed_bytes a.orig a.bin "1 0 314;17 0 314;" "rewrite with one missing file"
  expect_changed_bytes b.orig b.bin "2 0 314;" "rewrite with one missing file"
}

group_rewrite() {
  make_pair
  # Names in any letter case, either option form.
  run rewrite --from=ansi_charset --to Russian_Charset a.bin
  expect_status 0 "rewrite"
  expect_rows "rewrite" '0|A|RUSSIAN_CHARSET' '9|B|RUSSIAN_CHARSET' '16|C|RUSSIAN_CHARSET'
  expect_last_message "glyphwright-cli: 2 records rewritten, 0 already set, 0 skipped, 0 files failed" "rewrite summary"
  expect_changed_bytes a.orig a.bin "1 0 314;17 0 314;" "rewrite"
  cp out rewritten
  run scan a.bin
  cmp -s rewritten out || fail "a scan after the rewrite does not list the rows the rewrite printed"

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
  run scan a.bin b.bin
  cp out plain
  [ ! -s err ] || fail "progress in a pipe: stderr not empty: $(cat err)"
  # Standard input held back for a while makes the run long enough to draw.
  local command
  command="(sleep 0.5; cat a.bin) | $(printf '%q ' "${launcher[@]}") scan - >out"
  script -qec "$command" /dev/null >terminal </dev/null
  [ "$(cat out)" = "$(cut -f 2- plain | head -n 3)" ] || fail "progress: stdout differs from the run without a terminal"
  grep -q $'\rglyphwright-cli: 0/1 files, ' terminal || fail "progress: no progress line drawn: $(od -c terminal | head)"
  [ "$(grep -o $'\r' terminal | wc -l)" -le 20 ] || fail "progress: redrawn more than ten times a second"
  # Cleared at the end: the last thing drawn is a line of blanks between carriage returns.
  tr '\r' '\n' <terminal >lines
  [ "$(tail -c 1 lines | od -An -c | tr -d ' ')" = '\n' ] && tail -n 1 lines | grep -Eqx ' +' ||
    fail "progress: line not cleared at the end: $(tail -c 100 terminal | od -c | tail -3)"
}

# Records on both sides of many split points: every slice size against the
# whole file read by one thread in one piece.
group_split() {
  # Records of every face length near the edges, one byte apart in phase.
  python3 - <<'PY'
import random
random.seed(7)
sig = b"\x03\x02\x01\x22"
out = bytearray()
for i in range(400):
    face = bytes(random.choice(b"AB\x00\\\x03\x22") for _ in range(random.choice([0, 1, 5, 255, 254])))
    out += bytes([random.randrange(256)]) + sig + bytes([len(face)]) + face
    out += bytes(random.randrange(3))  # phases shift
    if i % 7 == 0:
        out += sig  # a signature inside with no record before it broken
open("split.bin", "wb").write(out + sig[:3])
PY
  GLYPHWRIGHT_SLICE_SIZE=$((1 << 24)) run scan -j 1 split.bin
  cp out reference
  [ "$(wc -l <reference)" -ge 400 ] || fail "split: the reference has only $(wc -l <reference) rows"
  local size
  for size in 1 2 5 6 7 64 261 262 263 1000 4093 65536; do
    for threads in 1 3 16; do
      GLYPHWRIGHT_SLICE_SIZE=$size run scan -j "$threads" split.bin
      expect_status 0 "split at $size bytes, $threads threads"
      cmp -s reference out || fail "split at $size bytes, $threads threads: rows differ: $(diff reference out | head -5)"
    done
  done
  # Many files, some split: the order of one thread, whatever the threads.
  local files=() i
  for i in $(seq 40); do
    head -c $((i * 500)) split.bin >"part$i.bin"
    files+=("part$i.bin")
  done
  GLYPHWRIGHT_SLICE_SIZE=$((1 << 24)) run scan -j 1 "${files[@]}"
  cp out reference
  for threads in 2 16; do
    GLYPHWRIGHT_SLICE_SIZE=777 run scan -j "$threads" "${files[@]}"
    cmp -s reference out || fail "several files, $threads threads: rows differ from one thread's"
  done
  # The rewrite over split points changes exactly what a whole-file rewrite does.
  cp split.bin whole.bin
  GLYPHWRIGHT_SLICE_SIZE=$((1 << 24)) run rewrite -j 1 --from ALL --to 7 whole.bin
  cp out reference
  cp split.bin sliced.bin
  GLYPHWRIGHT_SLICE_SIZE=263 run rewrite -j 16 --from ALL --to 7 sliced.bin
  cmp -s reference out || fail "split rewrite: rows differ from the whole-file rewrite"
  cmp -s whole.bin sliced.bin || fail "split rewrite: bytes differ from the whole-file rewrite"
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
  # 0: ANSI Arial, 11: RUSSIAN Arial, 22: RUSSIAN 'A\B', 31: 0x05 Tahoma, 43: ANSI Arial
  printf "\\x00${signature}\\x05Arial\\xcc${signature}\\x05Arial\\xcc${signature}\\x03A\\\\B\\x05${signature}\\x06Tahoma\\x00${signature}\\x05Arial" >s.bin
  cp s.bin s.orig
  run scan s.bin
  cp out scanned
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
  run scan -r -j 1 tree
  local s=/
  [ "${#launcher[@]}" -eq 1 ] || s='\'  # the platform's separator
  expect_rows "walk" "tree${s}0.bin|0|A|ANSI_CHARSET" "tree${s}0.bin|9|B|RUSSIAN_CHARSET" \
    "tree${s}0.bin|16|C|ANSI_CHARSET" "tree${s}a${s}1.bin|0|A|ANSI_CHARSET" "tree${s}a${s}1.bin|9|B|RUSSIAN_CHARSET" \
    "tree${s}a${s}1.bin|16|C|ANSI_CHARSET" "tree${s}b${s}2.bin|1|DE|ANSI_CHARSET"
  cp out walk
  run scan -r -j 16 tree
  cmp -s walk out || fail "walk: 16 threads print another order"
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
    cp out "rows$mode"
    grep -q "1 file failed" err || fail "read-only ${mode:-(rewrite)}: summary: $(tail -n 1 err)"
  done
  cmp -s rows--dry-run rows || fail "read-only: the dry run printed other rows than the rewrite"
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
  [ "$status" -eq 1 ] || fail "a FIFO and a device: exit code $status, expected 1"
  expect_rows "a FIFO and a device" 'a.bin|0|A|ANSI_CHARSET' 'a.bin|9|B|RUSSIAN_CHARSET' 'a.bin|16|C|ANSI_CHARSET' \
    'b.bin|1|DE|ANSI_CHARSET'
  grep -q '^glyphwright-cli: fifo: not a regular file$' err || fail "FIFO: $(cat err)"
}

# Output that fails: scan stops at once; rewrite never inside a file.
group_output_failure() {
  make_pair
  local status=0
  "${launcher[@]}" scan a.bin >/dev/full 2>err || status=$?
  [ "$status" -eq 1 ] || fail "scan to /dev/full: exit code $status"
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
  [ "$pipe_status" -eq 1 ] || [ "$pipe_status" -eq 141 ] || fail "scan into a closed pipe: exit code $pipe_status"
}

# A file shortened while it is scanned or rewritten: no crash, no row that the
# file never had, no byte at or past its new end.
group_truncated() {
  python3 - <<'PY'
sig = b"\x03\x02\x01\x22"
unit = b"\xcc" + sig + b"\x0aArial Bold" + b"." * 48
open("long.bin", "wb").write(unit * (1 << 20))  # 64 MiB
PY
  run scan long.bin
  cp out all_rows
  local trial status
  for trial in 1 2 3; do
    cp long.bin t.bin
    ( sleep "0.0$trial"; truncate -s 20000000 t.bin ) &
    status=0
    GLYPHWRIGHT_SLICE_SIZE=65536 "${launcher[@]}" scan -j 4 t.bin >out 2>err || status=$?
    wait
    [ "$status" -le 1 ] || fail "scan of a shrinking file: exit code $status"
    comm -13 <(sort all_rows) <(sort out) | head -n 3 >extra
    [ ! -s extra ] || fail "scan of a shrinking file: rows the file never had: $(cat extra)"
  done
  for trial in 1 2 3; do
    cp long.bin t.bin
    ( sleep "0.0$trial"; truncate -s 20000000 t.bin ) &
    status=0
    GLYPHWRIGHT_SLICE_SIZE=65536 "${launcher[@]}" rewrite -j 4 --from ALL --to ANSI_CHARSET t.bin >out 2>err || status=$?
    wait
    [ "$status" -le 1 ] || fail "rewrite of a shrinking file: exit code $status"
    [ "$(stat -c %s t.bin)" -eq 20000000 ] || fail "rewrite of a shrinking file: length $(stat -c %s t.bin)"
    # Below the new end only charset bytes (every 64th, from 0xcc to 0) changed.
    { cmp -l <(head -c 20000000 long.bin) t.bin || true; } |
      awk '($1 - 1) % 64 != 0 || $2 != 314 || $3 != 0 { bad++ } END { exit bad > 0 }' ||
      fail "rewrite of a shrinking file: bytes other than charset bytes changed"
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
}

if ! declare -F "group_$group" >/dev/null; then
  echo "no such group: $group" >&2
  exit 2
fi
"group_$group"
[ "$failures" -eq 0 ] || exit 1
echo "$group: passed"
