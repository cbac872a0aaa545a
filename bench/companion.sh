#!/usr/bin/env bash
# The companion against the tools a user would pick instead, and against the
# least work that finds the same records (the floors, bench/floor_*.c), side by
# side in one run, files in the page cache. Each row gives the min and the
# median of both sides, their ratios against the row's target, and the
# commands that make it:
#   1 GiB with 1,000 records (sparse in records): scan vs ripgrep, cat and the floor's preads on as many threads;
#                                                 scan -j 1 vs ripgrep and both floors (4 MiB preads, one mapping),
#                                                 scan -j 2 and 4 vs ripgrep, alternated
#   256 MiB dense (a record every 64 bytes):      scan to /dev/null vs ripgrep; scan -c vs rg -c, alternated
#   the dense file, every record:                 rewrite, and rewrite --undo-log, vs bench/rewrite_mmap.py
#   20,000 small files in 50 folders:             scan -r vs the tree floor and ripgrep, alternated; scan (operands,
#                                                 -r -l, -r -q) vs ripgrep; rewrite -r vs find -exec python
#                                                 and the tree floor's rewrite (a pwrite a record, fsync);
#                                                 undo of a rewrite -r vs that rewrite, alternated
#   on one processor (taskset):                   scan and scan -r, default threads vs -j 1, alternated
#   on two processors (taskset):                  scan -r vs ripgrep, alternated
#   peak RSS of scan, rewrite, the dense dry run and the undo of the dense rewrite's log, default
#                                                 threads, min and median of the runs
# Builds nothing of the companion: give it as $1 (default build/native/glyphwright-cli).
# The floors come from the companion's build tree (bench/), or are compiled into $BENCH_DIR.
# The data goes to $BENCH_DIR (default build/bench) and is made once; BENCH_RUNS
# (default 10) is the rounds per figure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cli=$(realpath "${1:-$root/build/native/glyphwright-cli}")
bench_dir=${BENCH_DIR:-$root/build/bench}
runs=${BENCH_RUNS:-10}
[ -x "$cli" ] || { echo "companion.sh: no companion at $cli; build it first (scripts/build.sh)" >&2; exit 1; }

source "$root/scripts/common.sh"
command -v rg >/dev/null || install_packages ripgrep
command -v hyperfine >/dev/null || install_packages hyperfine
[ -x /usr/bin/time ] || install_packages time
command -v python3 >/dev/null || install_packages python3
command -v taskset >/dev/null || install_packages util-linux
mkdir -p "$bench_dir"
sparse=$bench_dir/random-1g.bin
dense=$bench_dir/dense-256m.bin
tree=$bench_dir/small-files
python=$root/bench/rewrite_mmap.py
pattern='(?-u)\x03\x02\x01\x22'

python3 - "$sparse" "$dense" "$tree" <<'PY'
import os, random, sys
sparse, dense, tree = sys.argv[1:]
sig = b"\x03\x02\x01\x22"
random.seed(1)
if not os.path.exists(sparse):
    size, planted = 1 << 30, 1000
    block = random.randbytes(1 << 20)
    with open(sparse + ".tmp", "wb") as f:
        for _ in range(size >> 20):
            f.write(block)
        for i in range(planted):
            f.seek(i * (size // planted) + 1234)
            f.write(b"\x00" + sig + b"\x05Arial")
    os.rename(sparse + ".tmp", sparse)
if not os.path.exists(dense):
    unit = b"\xcc" + sig + b"\x0aArial Bold" + b"." * 48  # 64 bytes
    with open(dense + ".tmp", "wb") as f:
        f.write(unit * (1 << 22))  # 256 MiB, 4,194,304 records
    os.rename(dense + ".tmp", dense)
if not os.path.exists(tree):
    noise = random.randbytes(1 << 16).replace(sig[:2], b"..")
    for n in range(20000):
        folder = os.path.join(tree + ".tmp", "folder%02d" % (n % 50))
        os.makedirs(folder, exist_ok=True)
        size = random.randrange(2048, 65536)
        data = bytearray(noise[:size])
        for _ in range(random.randrange(1, 21)):
            at = random.randrange(0, size - 16)
            data[at:at + 12] = b"\xcc" + sig + b"\x06Tahoma"
        with open(os.path.join(folder, "form%05d.dfm" % n), "wb") as f:
            f.write(data)
    os.rename(tree + ".tmp", tree)
PY

# The floors: from the companion's build tree, or compiled here when it has none.
floors=$(dirname "$cli")/bench
if [ ! -x "$floors/floor_tree" ] || [ ! -x "$floors/floor_file" ]; then
  floors=$bench_dir/floors
  mkdir -p "$floors"
  for floor in floor_tree floor_file; do
    if [ ! "$floors/$floor" -nt "$root/bench/$floor.c" ] || [ ! "$floors/$floor" -nt "$root/bench/floor_search.h" ]; then
      "${CC:-cc}" -std=c11 -O3 -Wall -Wextra -pthread -o "$floors/$floor" "$root/bench/$floor.c"
    fi
  done
fi
floor_tree=$floors/floor_tree
floor_file=$floors/floor_file

load() { cut -d ' ' -f 1-3 /proc/loadavg; }
echo "load average at the start: $(load)"
cat "$sparse" "$dense" >/dev/null
find "$tree" -type f -exec cat {} + >/dev/null

# A figure means nothing unless both sides found the same records.
agree() {
  local what=$1
  shift
  [ "$(printf '%s\n' "$@" | sort -u | wc -l)" = 1 ] || echo "WARNING: $what differ: $*"
}
sparse_rows=$("$cli" scan "$sparse" | wc -l)
sparse_rg=$(rg -a -o -b --no-line-number "$pattern" "$sparse" | wc -l)
dense_rows=$("$cli" scan "$dense" | wc -l)
tree_rows=$("$cli" scan -r "$tree" | wc -l)
tree_rg=$(rg -a -o -b --no-line-number "$pattern" "$tree" | wc -l)
echo "rows: sparse $sparse_rows (rg: $sparse_rg), dense $dense_rows, small files $tree_rows (rg: $tree_rg)"
read -r _ tree_floor _ tree_floor_files _ threads < <("$floor_tree" "$tree" || true)
echo "floors: small files ${tree_floor:-?} records in ${tree_floor_files:-?} files with ${threads:-?} threads" \
  "(the processors this process may use, as the companion's default -j)"
agree "the records of the small files (companion, rg, tree floor)" "$tree_rows" "$tree_rg" "${tree_floor:-?}"
agree "the small files (find, tree floor)" "$(find "$tree" -type f | wc -l)" "${tree_floor_files:-?}"
agree "the records of the 1 GiB file (companion, rg, floor by preads, floor by one mapping)" \
  "$sparse_rows" "$sparse_rg" "$("$floor_file" --read "$sparse" | cut -d ' ' -f 2)" \
  "$("$floor_file" --map "$sparse" | cut -d ' ' -f 2)"
agree "the records of the dense file (companion's rows, scan -c, rg -c, rg -o)" "$dense_rows" \
  "$("$cli" scan -c "$dense")" "$(rg -a -c "$pattern" "$dense")" \
  "$(rg -a -o -b --no-line-number "$pattern" "$dense" | wc -l)"
# The walk's order, whatever the threads.
cmp -s <("$cli" scan -r -j 1 "$tree") <("$cli" scan -r "$tree") || echo "WARNING: scan -r output differs with threads"

# Each command's figures under LABEL.I (I counts the commands given, from 0): the least and the
# median seconds of its runs, and the command as it ran, with where its output went.
declare -A least median command prepared

# A command line as the timers take it (words split as a shell splits them), and as a row shows it.
q() {
  local line
  line=$(printf '%q ' "$@")
  printf '%s' "${line% }"
}
shown() { python3 -c 'import shlex, sys; print(shlex.join(shlex.split(sys.argv[1])))' "$1"; }
output_shown() { if [ "$1" = null ]; then echo "> /dev/null"; else echo "| (a pipe, read and thrown away)"; fi; }

# Side by side in one hyperfine run: each command's runs in a row, after two to warm up.
time_side_by_side() {
  local label=$1 prepare=$2 output=$3
  shift 3
  local commands=("$@") json i=0 fastest middle
  json=$(mktemp)
  local args=(-N --warmup 2 --runs "$runs" --output "$output" --export-json "$json")
  [ -n "$prepare" ] && args+=(--prepare "$prepare") && prepared[$label]=$(shown "$prepare")
  hyperfine "${args[@]}" -- "$@" >/dev/null
  while read -r fastest middle; do
    least[$label.$i]=$fastest
    median[$label.$i]=$middle
    command[$label.$i]="$(shown "${commands[i]}") $(output_shown "$output")"
    i=$((i + 1))
  done < <(python3 -c 'import json, sys
for result in json.load(open(sys.argv[1]))["results"]: print(result["min"], result["median"])' "$json")
  rm -f "$json"
}

# The commands run in turn, A B C A B C ..., after one round to warm up, so that the drift of a
# shared machine falls on all of them alike. Prints each one's least and median seconds.
alternated_seconds() {
  python3 - "$@" <<'PY'
import os, shlex, statistics, subprocess, sys, time
runs, output, commands = int(sys.argv[1]), sys.argv[2], [shlex.split(c) for c in sys.argv[3:]]
sink = subprocess.PIPE if output == "pipe" else subprocess.DEVNULL
seconds = [[] for _ in commands]
for round in range(runs + 1):
    for i, command in enumerate(commands):
        start = time.perf_counter()
        subprocess.run(command, stdout=sink, check=False)
        if round:
            seconds[i].append(time.perf_counter() - start)
for s in seconds:
    print("%.6f %.6f" % (min(s), statistics.median(s)))
PY
}

# OUTPUT: null, or pipe.
time_alternated() {
  local label=$1 output=$2
  shift 2
  local commands=("$@") i=0 fastest middle
  while read -r fastest middle; do
    least[$label.$i]=$fastest
    median[$label.$i]=$middle
    command[$label.$i]="$(shown "${commands[i]}") $(output_shown "$output")"
    i=$((i + 1))
  done < <(alternated_seconds "$runs" "$output" "$@")
}

# One row: the least and the median seconds of OWN against PEER, each ratio against the target
# (- for none), then the commands that make the row.
row() {
  local label=$1 own=$2 peer=$3 target=$4
  awk -v n="$label" -v ol="${least[$own]}" -v pl="${least[$peer]}" -v om="${median[$own]}" \
    -v pm="${median[$peer]}" -v t="$target" '
    function verdict(r) { return r <= t ? "met" : "NOT met" }
    BEGIN {
      rl = ol / pl; rm = om / pm
      printf "%-66s min %7.1f vs %7.1f ms %5.2fx, median %7.1f vs %7.1f ms %5.2fx", n, ol * 1000, pl * 1000, rl,
        om * 1000, pm * 1000, rm
      if (t == "-") print "  (no target)"
      else printf "  (target <= %.2fx: min %s, median %s)\n", t, verdict(rl), verdict(rm)
    }'
  printf '    $ %s\n' "${command[$own]}" "${command[$peer]}"
  [ -z "${prepared[${own%.*}]:-}" ] || printf '    before each run: $ %s\n' "${prepared[${own%.*}]}"
}

rg_o() { q rg -a -o -b --no-line-number "$pattern" "$@"; }

time_side_by_side sparse "" null "$(q "$cli" scan "$sparse")" "$(rg_o "$sparse")" "$(q cat "$sparse")" \
  "$(q "$floor_file" -j "$threads" --read "$sparse")"
row "scan 1 GiB, 1,000 records / rg -a -o -b" sparse.0 sparse.1 0.3
row "scan 1 GiB, 1,000 records / cat" sparse.0 sparse.2 1.2
row "scan 1 GiB, 1,000 records / floor, $threads threads, 4 MiB preads" sparse.0 sparse.3 -

# Few cores, or a busy machine: each thread count in its own alternated run; one thread also
# against the floors, which get the bytes by reads or by one mapping and only count records.
echo "load average before the -j runs: $(load)"
time_alternated one null "$(q "$cli" scan -j 1 "$sparse")" "$(rg_o "$sparse")" \
  "$(q "$floor_file" --read "$sparse")" "$(q "$floor_file" --map "$sparse")"
row "scan -j 1 1 GiB / rg -a -o -b (alternated)" one.0 one.1 0.9
row "scan -j 1 1 GiB / floor, 4 MiB preads (alternated)" one.0 one.2 -
row "scan -j 1 1 GiB / floor, one mapping (alternated)" one.0 one.3 -
for threads_asked in 2 4; do
  time_alternated "j$threads_asked" null "$(q "$cli" scan -j "$threads_asked" "$sparse")" "$(rg_o "$sparse")"
  row "scan -j $threads_asked 1 GiB / rg -a -o -b (alternated)" "j$threads_asked.0" "j$threads_asked.1" 1.0
done
reader_bench=$(dirname "$cli")/bench/slice_reader_bench
[ -x "$reader_bench" ] && "$reader_bench" "$sparse" "$runs"
# What one thread cannot go below: the search alone over bytes in the cache and from memory.
search_bench=$(dirname "$cli")/bench/search_bench
[ -x "$search_bench" ] && "$search_bench" 512 "$runs"

time_side_by_side dense "" null "$(q "$cli" scan "$dense")" "$(rg_o "$dense")"
row "scan 256 MiB dense to /dev/null / rg -a -o -b" dense.0 dense.1 0.25
time_alternated count null "$(q "$cli" scan -c "$dense")" "$(q rg -a -c "$pattern" "$dense")"
row "scan -c 256 MiB dense / rg -a -c (alternated)" count.0 count.1 0.25

# Each rewrite changes every record: the prepare step sets them all back first, and removes the
# log, which must be a new file.
work=$bench_dir/rewrite-dense.bin
dense_log=$bench_dir/rewrite-dense.undo
cp "$dense" "$work"
time_side_by_side rewrite \
  "$(q bash -c "rm -f $(q "$dense_log") && exec $(q "$cli") rewrite --from ALL --to 0 $(q "$work")")" null \
  "$(q "$cli" rewrite --from ALL --to 1 "$work")" \
  "$(q "$cli" rewrite --undo-log "$dense_log" --from ALL --to 1 "$work")" \
  "$(q python3 "$python" 1 "$work")"
rm -f "$dense_log"
row "rewrite 256 MiB dense, every record / python mmap" rewrite.0 rewrite.2 0.1
row "rewrite --undo-log 256 MiB dense, every record / python mmap" rewrite.1 rewrite.2 0.1

echo "load average before the small files: $(load)"
# scan -r against the floor's walk with as many threads as the companion's default, and ripgrep.
time_alternated walk null "$(q "$cli" scan -r "$tree")" "$(q "$floor_tree" "$tree")" "$(rg_o "$tree")"
row "scan -r 20,000 small files / floor, $threads threads (alternated)" walk.0 walk.1 1.2
row "scan -r 20,000 small files / rg over the folder (alternated)" walk.0 walk.2 0.3

# One argument may hold at most 128 KiB: the 20,000 operands come through xargs, in one
# command line (a shell's $(cat list) costs twice as much); the launch alone is timed with them.
list=$bench_dir/small-files.list
(cd "$bench_dir" && find small-files -type f | LC_ALL=C sort) >"$list"
operands_room=1000000
[ "$(cd "$bench_dir" && xargs -s "$operands_room" -a small-files.list echo | wc -l)" = 1 ] ||
  echo "WARNING: the operands do not fit one command line"
time_side_by_side small "" null \
  "$(q bash -c "cd $(q "$bench_dir") && exec xargs -s $operands_room -a small-files.list $(q "$cli") scan")" \
  "$(rg_o "$tree")" \
  "$(q bash -c "cd $(q "$bench_dir") && exec xargs -s $operands_room -a small-files.list true")"
row "scan 20,000 small files as operands / rg over the folder" small.0 small.1 0.5
awk -v l="${least[small.2]}" -v m="${median[small.2]}" 'BEGIN {
  printf "  (of the operands figure, xargs and the launch with 20,000 operands: min %.1f ms, median %.1f ms)\n", l * 1000, m * 1000
}'

# The files with a record, as ripgrep lists them: the same set, then timed side by side.
cmp -s <("$cli" scan -r -l "$tree" | LC_ALL=C sort) <(rg -a -l "$pattern" "$tree" | LC_ALL=C sort) ||
  echo "WARNING: scan -r -l and rg -l list other files"
time_side_by_side list "" null "$(q "$cli" scan -r -l "$tree")" "$(q rg -a -l "$pattern" "$tree")"
row "scan -r -l 20,000 small files / rg -a -l over the folder" list.0 list.1 0.5

# Is there any record at all: both stop at the first they meet (a companion before -q is left out).
status=0
"$cli" scan -q "$tree/folder00/form00000.dfm" >/dev/null 2>&1 || status=$?
if [ "$status" -ne 2 ]; then
  time_side_by_side quiet "" null "$(q "$cli" scan -r -q "$tree")" "$(q rg -a -q "$pattern" "$tree")"
  row "scan -r -q 20,000 small files / rg -a -q over the folder" quiet.0 quiet.1 0.5
fi

runs_saved=$runs
runs=3
time_side_by_side tree "$(q "$cli" rewrite -r --from ALL --to 0 "$tree")" null \
  "$(q "$cli" rewrite -r --from ALL --to 1 "$tree")" "$(q find "$tree" -type f -exec python3 "$python" 1 {} +)" \
  "$(q "$floor_tree" --rewrite 1 "$tree")"
runs=$runs_saved
row "rewrite -r 20,000 small files / find -exec python mmap {} +" tree.0 tree.1 1.0
row "rewrite -r 20,000 small files / floor, $threads threads, fsync each" tree.0 tree.2 -

# Undo against the rewrite it undoes, alternated: each round a rewrite with its log (every record to a
# byte the tree does not hold), then the undo of that log, which puts the tree back as it was.
undo_log=$bench_dir/small-files.undo
time_alternated undo pipe \
  "$(q bash -c "rm -f $(q "$undo_log") && exec $(q "$cli") rewrite -r --undo-log $(q "$undo_log") --from ALL --to 2 $(q "$tree") 2>/dev/null")" \
  "$(q bash -c "exec $(q "$cli") undo $(q "$undo_log") 2>/dev/null")"
row "undo of rewrite -r 20,000 small files / that rewrite (alternated)" undo.1 undo.0 1.5

# Few processors: on one, the default threads cost nothing over one thread; on two, scan -r
# against ripgrep and the floor, all held to the same two.
read -r cpu_first cpu_second < <(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0))[:2])')
echo "load average before the taskset runs: $(load)"
one_cpu=(taskset -c "$cpu_first")
time_alternated one_cpu null "$(q "${one_cpu[@]}" "$cli" scan "$sparse")" \
  "$(q "${one_cpu[@]}" "$cli" scan -j 1 "$sparse")" \
  "$(q "${one_cpu[@]}" "$cli" scan -r "$tree")" "$(q "${one_cpu[@]}" "$cli" scan -r -j 1 "$tree")"
row "taskset -c $cpu_first: scan 1 GiB, default -j / -j 1 (alternated)" one_cpu.0 one_cpu.1 1.05
row "taskset -c $cpu_first: scan -r small files, default -j / -j 1 (alternated)" one_cpu.2 one_cpu.3 1.05
if [ -n "${cpu_second:-}" ]; then
  two_cpus=(taskset -c "$cpu_first,$cpu_second")
  time_alternated two_cpus null "$(q "${two_cpus[@]}" "$cli" scan -r "$tree")" \
    "$(q "${two_cpus[@]}" rg -a -o -b --no-line-number "$pattern" "$tree")" \
    "$(q "${two_cpus[@]}" "$floor_tree" "$tree")"
  row "taskset -c $cpu_first,$cpu_second: scan -r small files / rg (alternated)" two_cpus.0 two_cpus.1 0.6
  row "taskset -c $cpu_first,$cpu_second: scan -r small files / floor (alternated)" two_cpus.0 two_cpus.2 1.2
else
  echo "(one processor only: no rows on two)"
fi

# Peak RSS of each command over the runs, PREPARE (a command line, or empty) run untimed before
# each; TARGET in MiB, or -.
peak_rss() {
  local label=$1 target=$2 prepare=$3
  shift 3
  local i peaks=()
  for ((i = 0; i < runs; i++)); do
    [ -z "$prepare" ] || eval "$prepare" >/dev/null 2>&1
    peaks+=("$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1)")
  done
  printf '%s\n' "${peaks[@]}" | sort -n | awk -v n="$label" -v t="$target" '
    function verdict(kib) { return kib <= t * 1024 ? "met" : "NOT met" }
    { kib[NR] = $1 }
    END {
      middle = NR % 2 ? kib[(NR + 1) / 2] : (kib[NR / 2] + kib[NR / 2 + 1]) / 2
      printf "%-66s min %7.1f MiB, median %7.1f MiB", n, kib[1] / 1024, middle / 1024
      if (t == "-") print ""
      else printf "  (target <= %d MiB: min %s, median %s)\n", t, verdict(kib[1]), verdict(middle)
    }'
  printf '    $ %s > /dev/null\n' "$(shown "$(q "$@")")"
  [ -z "$prepare" ] || printf '    before each run: $ %s\n' "$(shown "$prepare")"
}
echo "peak RSS, default threads ($threads), $runs runs each:"
reset_sparse=$(q "$cli" rewrite --from ALL --to 0 "$sparse")
reset_work=$(q "$cli" rewrite --from ALL --to 0 "$work")
peak_rss "peak RSS: scan 1 GiB" 32 "" "$cli" scan "$sparse"
peak_rss "peak RSS: scan 256 MiB dense" 32 "" "$cli" scan "$dense"
peak_rss "peak RSS: scan -j 1 1 GiB" 32 "" "$cli" scan -j 1 "$sparse"
peak_rss "peak RSS: scan -j 1 256 MiB dense" 32 "" "$cli" scan -j 1 "$dense"
peak_rss "peak RSS: rewrite 1 GiB, every record" 32 "$reset_sparse" "$cli" rewrite --from ALL --to 2 "$sparse"
peak_rss "peak RSS: rewrite 256 MiB dense, every record" 32 "$reset_work" "$cli" rewrite --from ALL --to 2 "$work"
peak_rss "peak RSS: rewrite --dry-run 256 MiB dense" 16 "$reset_work" "$cli" rewrite --dry-run --from ALL --to 2 "$work"
# Each undo takes a new log of every record: a change line each, 4,194,304 of them.
log_dense=$(q bash -c "$reset_work && rm -f $(q "$dense_log") && exec $(q "$cli") rewrite --undo-log $(q "$dense_log") --from ALL --to 2 $(q "$work")")
peak_rss "peak RSS: undo of the 256 MiB dense rewrite's log" 32 "$log_dense" "$cli" undo "$dense_log"
rm -f "$dense_log"
peak_rss "peak RSS: rg -a -o -b on the 1 GiB file" - "" rg -a -o -b --no-line-number "$pattern" "$sparse"
echo "load average at the end: $(load)"
