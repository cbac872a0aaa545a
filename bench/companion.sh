#!/usr/bin/env bash
# The scan's speed against its floor and against ripgrep, with the files in
# the page cache:
#   1 GiB of random data with 1,000 records:  glyphwright-cli scan vs cat      (target: at most 1.3x)
#   256 MiB dense with records (one per 64 B): glyphwright-cli scan vs rg -o -b (target: at most 0.5x)
# Builds nothing: give the companion as $1 (default build/native/glyphwright-cli).
# The files go to $BENCH_DIR (default build/bench) and are made once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cli=$(realpath "${1:-$root/build/native/glyphwright-cli}")
bench_dir=${BENCH_DIR:-$root/build/bench}
runs=${BENCH_RUNS:-20}
[ -x "$cli" ] || { echo "scan.sh: no companion at $cli; build it first (scripts/build.sh)" >&2; exit 1; }

source "$root/scripts/common.sh"
command -v rg >/dev/null || install_packages ripgrep
command -v hyperfine >/dev/null || install_packages hyperfine || true

mkdir -p "$bench_dir"
random_file=$bench_dir/random-1g.bin
dense_file=$bench_dir/dense-256m.bin
signature='\x03\x02\x01\x22'
random_size=$((1 << 30))
planted=1000
dense_unit=64
dense_doublings=22  # 64 B * 2^22 = 256 MiB, 4,194,304 records

if [ ! -f "$random_file" ]; then
  echo "making $random_file ..." >&2
  head -c "$random_size" /dev/urandom >"$random_file.tmp"
  step=$((random_size / planted))
  for ((i = 0; i < planted; i++)); do
    printf "\\x00${signature}\\x05Arial" |
      dd of="$random_file.tmp" bs=1 seek=$((i * step + 1234)) conv=notrunc status=none
  done
  mv "$random_file.tmp" "$random_file"
fi
if [ ! -f "$dense_file" ]; then
  echo "making $dense_file ..." >&2
  # One record (charset, signature, length, 10-byte face) padded to 64 bytes.
  printf "\\xcc${signature}\\x0aArial Bold%s" "$(printf '%*s' $((dense_unit - 16)) '' | tr ' ' '.')" \
    >"$dense_file.tmp"
  for ((i = 0; i < dense_doublings; i++)); do
    cat "$dense_file.tmp" "$dense_file.tmp" >"$dense_file.next"
    mv "$dense_file.next" "$dense_file.tmp"
  done
  mv "$dense_file.tmp" "$dense_file"
fi

# Warm the page cache, and check the row counts.
cat "$random_file" "$dense_file" >/dev/null
random_rows=$("$cli" scan "$random_file" | wc -l)
dense_rows=$("$cli" scan "$dense_file" | wc -l)
echo "rows: random $random_rows (planted $planted), dense $dense_rows"
rg_pattern='(?-u)\x03\x02\x01\x22'

# Median and fastest seconds of a command whose output is discarded the way
# $1 says (null: to /dev/null; pipe: through a pipe).
time_seconds() {
  local output=$1
  shift
  if command -v hyperfine >/dev/null; then
    local csv
    csv=$(mktemp)
    hyperfine -N --warmup 2 --runs "$runs" --output "$output" --export-csv "$csv" -- "$(printf '%q ' "$@")" \
      >/dev/null
    # command,mean,stddev,median,user,system,min,max
    awk -F, 'NR == 2 { print $4, $7 }' "$csv"
    rm -f "$csv"
  else
    local start end i best=""
    "$@" >/dev/null
    local times=()
    for ((i = 0; i < runs; i++)); do
      start=$(date +%s.%N)
      if [ "$output" = pipe ]; then "$@" | cat >/dev/null; else "$@" >/dev/null; fi
      end=$(date +%s.%N)
      times+=("$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f", e - s }')")
    done
    printf '%s\n' "${times[@]}" | sort -g | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)], t[1] }'
  fi
}

report() {
  local name=$1 target=$4
  read -r ours_median ours_min <<<"$2"
  read -r theirs_median theirs_min <<<"$3"
  awk -v n="$name" -v a="$ours_median" -v b="$theirs_median" -v am="$ours_min" -v bm="$theirs_min" -v t="$target" \
    'BEGIN {
      r = a / b
      printf "%-44s median %7.1f ms vs %7.1f ms: %.2fx  (fastest %.2fx)  target <= %.2fx: %s\n",
        n, a * 1000, b * 1000, r, am / bm, t, (r <= t ? "met" : "NOT met")
    }'
}

echo "== 1 GiB of random data, 1000 records; output to /dev/null"
report "glyphwright-cli scan / cat" "$(time_seconds null "$cli" scan "$random_file")" \
  "$(time_seconds null cat "$random_file")" 1.3
# ripgrep is timed both ways: to /dev/null, as the target is stated, and
# through a pipe, where neither program can tell that nobody reads the rows.
for output in null pipe; do
  where="to /dev/null"
  [ "$output" = pipe ] && where="through a pipe"
  echo "== 256 MiB dense with records, 4,194,304 rows; output $where"
  report "glyphwright-cli scan / rg -a -o -b" "$(time_seconds "$output" "$cli" scan "$dense_file")" \
    "$(time_seconds "$output" rg -a -o -b --no-line-number "$rg_pattern" "$dense_file")" 0.5
done
