#!/usr/bin/env bash
# The companion against the tools a user would pick instead, side by side in
# one run, files in the page cache; prints each figure and its ratio:
#   1 GiB with 1,000 records (sparse in records): scan vs ripgrep and vs cat;
#                                                 scan -j 1, 2 and 4 vs ripgrep, alternated
#   256 MiB dense (a record every 64 bytes):      scan to /dev/null vs ripgrep
#   the dense file, every record:                 rewrite vs bench/rewrite_mmap.py
#   20,000 small files in 50 folders:             scan (operands, -r, -r -l, -r -q) vs ripgrep; rewrite -r vs find -exec python;
#                                                 undo of a rewrite -r vs that rewrite, alternated
#   peak RSS of scan and rewrite on both big files, default threads
# Builds nothing: give the companion as $1 (default build/native/glyphwright-cli).
# The data goes to $BENCH_DIR (default build/bench) and is made once.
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

cat "$sparse" "$dense" >/dev/null
find "$tree" -type f -exec cat {} + >/dev/null
echo "rows: sparse $("$cli" scan "$sparse" | wc -l), dense $("$cli" scan "$dense" | wc -l)," \
  "small files $("$cli" scan -r "$tree" | wc -l) (rg: $(rg -a -o -b --no-line-number "$pattern" "$tree" | wc -l))"
# The walk's order, whatever the threads.
cmp -s <("$cli" scan -r -j 1 "$tree") <("$cli" scan -r "$tree") || echo "WARNING: scan -r output differs with threads"

# Mean seconds of each command given, timed side by side in one hyperfine run.
declare -A mean
time_side_by_side() {
  local label=$1 prepare=$2 output=$3
  shift 3
  local csv
  csv=$(mktemp)
  local args=(-N --warmup 2 --runs "$runs" --output "$output" --export-csv "$csv")
  [ -n "$prepare" ] && args+=(--prepare "$prepare")
  hyperfine "${args[@]}" -- "$@" >/dev/null
  local i=0
  while IFS=, read -r _ m _; do
    mean[$label.$i]=$m
    i=$((i + 1))
  done < <(tail -n +2 "$csv")
  rm -f "$csv"
}

ratio() {
  awk -v n="$1" -v a="$2" -v b="$3" -v t="$4" 'BEGIN {
    r = a / b
    printf "%-58s %8.1f ms vs %8.1f ms  %.2fx  (target <= %.2fx: %s)\n", n, a * 1000, b * 1000, r, t, (r <= t ? "met" : "NOT met")
  }'
}

q() { printf '%q ' "$@"; }

# Medians of commands run in turn, A B A B ..., after one round to warm up, so
# that the drift of a shared machine falls on all of them alike; each
# command's output goes into a pipe and is thrown away. Prints the medians.
medians_alternated() {
  python3 - "$runs" "$@" <<'PY'
import shlex, statistics, subprocess, sys, time
runs, commands = int(sys.argv[1]), [shlex.split(c) for c in sys.argv[2:]]
seconds = [[] for _ in commands]
for round in range(runs + 1):
    for i, command in enumerate(commands):
        start = time.perf_counter()
        subprocess.run(command, stdout=subprocess.PIPE, check=False)
        if round:
            seconds[i].append(time.perf_counter() - start)
print(" ".join("%.6f" % statistics.median(s) for s in seconds))
PY
}

time_side_by_side sparse "" null "$(q "$cli" scan "$sparse")" \
  "$(q rg -a -o -b --no-line-number "$pattern" "$sparse")" "$(q cat "$sparse")"
ratio "scan 1 GiB, 1,000 records / rg -a -o -b" "${mean[sparse.0]}" "${mean[sparse.1]}" 0.5
ratio "scan 1 GiB, 1,000 records / cat" "${mean[sparse.0]}" "${mean[sparse.2]}" 1.2

# Few cores, or a busy machine: each thread count against ripgrep in its own alternated run.
echo "load average before the -j runs: $(cut -d ' ' -f 1-3 /proc/loadavg)"
for threads in 1 2 4; do
  read -r own peer < <(medians_alternated "$(q "$cli" scan -j "$threads" "$sparse")" \
    "$(q rg -a -o -b --no-line-number "$pattern" "$sparse")")
  ratio "scan -j $threads 1 GiB / rg -a -o -b (medians, alternated)" "$own" "$peer" 1.0
done
reader_bench=$(dirname "$cli")/bench/slice_reader_bench
[ -x "$reader_bench" ] && "$reader_bench" "$sparse" "$runs"

time_side_by_side dense "" null "$(q "$cli" scan "$dense")" "$(q rg -a -o -b --no-line-number "$pattern" "$dense")"
ratio "scan 256 MiB dense to /dev/null / rg -a -o -b" "${mean[dense.0]}" "${mean[dense.1]}" 0.25

# Each rewrite changes every record: the prepare step sets them all back first.
work=$bench_dir/rewrite-dense.bin
cp "$dense" "$work"
time_side_by_side rewrite "$(q "$cli" rewrite --from ALL --to 0 "$work")" null \
  "$(q "$cli" rewrite --from ALL --to 1 "$work")" "$(q python3 "$python" 1 "$work")"
ratio "rewrite 256 MiB dense, every record / python mmap" "${mean[rewrite.0]}" "${mean[rewrite.1]}" 0.2

# One argument may hold at most 128 KiB: the 20,000 operands come through xargs, in one
# command line (a shell's $(cat list) costs twice as much); the launch alone is timed with them.
list=$bench_dir/small-files.list
(cd "$bench_dir" && find small-files -type f | LC_ALL=C sort) >"$list"
operands_room=1000000
[ "$(cd "$bench_dir" && xargs -s "$operands_room" -a small-files.list echo | wc -l)" = 1 ] ||
  echo "WARNING: the operands do not fit one command line"
time_side_by_side small "" null \
  "$(q bash -c "cd $(q "$bench_dir") && exec xargs -s $operands_room -a small-files.list $(q "$cli") scan")" \
  "$(q "$cli" scan -r "$tree")" \
  "$(q rg -a -o -b --no-line-number "$pattern" "$tree")" \
  "$(q bash -c "cd $(q "$bench_dir") && exec xargs -s $operands_room -a small-files.list true")"
ratio "scan 20,000 small files as operands / rg over the folder" "${mean[small.0]}" "${mean[small.2]}" 0.5
ratio "scan -r 20,000 small files / rg over the folder" "${mean[small.1]}" "${mean[small.2]}" 0.5
awk -v t="${mean[small.3]}" 'BEGIN { printf "  (of the operands figure, xargs and the launch with 20,000 operands: %.1f ms)\n", t * 1000 }'

# The files with a record, as ripgrep lists them: the same set, then timed side by side.
cmp -s <("$cli" scan -r -l "$tree" | LC_ALL=C sort) <(rg -a -l "$pattern" "$tree" | LC_ALL=C sort) ||
  echo "WARNING: scan -r -l and rg -l list other files"
time_side_by_side list "" null "$(q "$cli" scan -r -l "$tree")" "$(q rg -a -l "$pattern" "$tree")"
ratio "scan -r -l 20,000 small files / rg -a -l over the folder" "${mean[list.0]}" "${mean[list.1]}" 0.5

# Is there any record at all: both stop at the first they meet (a companion before -q is left out).
status=0
"$cli" scan -q "$tree/folder00/form00000.dfm" >/dev/null 2>&1 || status=$?
if [ "$status" -ne 2 ]; then
  time_side_by_side quiet "" null "$(q "$cli" scan -r -q "$tree")" "$(q rg -a -q "$pattern" "$tree")"
  ratio "scan -r -q 20,000 small files / rg -a -q over the folder" "${mean[quiet.0]}" "${mean[quiet.1]}" 0.5
fi

runs_saved=$runs
runs=3
time_side_by_side tree "$(q "$cli" rewrite -r --from ALL --to 0 "$tree")" null \
  "$(q "$cli" rewrite -r --from ALL --to 1 "$tree")" "$(q find "$tree" -type f -exec python3 "$python" 1 {} +)"
runs=$runs_saved
ratio "rewrite -r 20,000 small files / find -exec python mmap {} +" "${mean[tree.0]}" "${mean[tree.1]}" 1.0

# Undo against the rewrite it undoes, alternated: each round a rewrite with its log (every record to a
# byte the tree does not hold), then the undo of that log, which puts the tree back as it was.
undo_log=$bench_dir/small-files.undo
read -r logged undone < <(medians_alternated \
  "$(q bash -c "rm -f $(q "$undo_log") && exec $(q "$cli") rewrite -r --undo-log $(q "$undo_log") --from ALL --to 2 $(q "$tree") 2>/dev/null")" \
  "$(q bash -c "exec $(q "$cli") undo $(q "$undo_log") 2>/dev/null")")
ratio "undo of rewrite -r 20,000 small files / that rewrite (medians, alternated)" "$undone" "$logged" 1.5

peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
echo "peak RSS (KiB), default threads ($(nproc)):" \
  "scan sparse $(peak "$cli" scan "$sparse"), scan dense $(peak "$cli" scan "$dense")," \
  "scan -j 1 sparse $(peak "$cli" scan -j 1 "$sparse"), scan -j 1 dense $(peak "$cli" scan -j 1 "$dense")," \
  "rewrite sparse $(peak "$cli" rewrite --from ALL --to 2 "$sparse"), rewrite dense $(peak "$cli" rewrite --from ALL --to 2 "$work")" \
  "(target <= 32768); rg on the sparse file $(peak rg -a -o -b --no-line-number "$pattern" "$sparse")"
