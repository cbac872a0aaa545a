#!/usr/bin/env bash
# A power cut in the middle of a rewrite with an undo log: the disk, an ext4
# image on a loop device, is copied while the run is stopped (what had
# reached it by then, nothing of what the cache still held), the run is
# killed, and the copy comes back on the same device. On it, every byte that
# differs from the files as made must be in the log on it, and undo must put
# every one back (exit 0). Root only, with loop devices (skipped elsewhere);
# several cuts, at times picked from the first store on, which pick the cut,
# never the verdict.
#   scripts/test-power-cut.sh [CLI]     (default build/native/glyphwright-cli)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cli=$(realpath "${1:-$root/build/native/glyphwright-cli}")
if [ "$(id -u)" -ne 0 ] || ! command -v losetup >/dev/null; then
  echo "test-power-cut: needs root and losetup; not run" >&2
  exit 77
fi
work=$(mktemp -d)
device=
cleanup() {
  mountpoint -q "$work/m" && umount "$work/m"
  [ -n "$device" ] && losetup -d "$device" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
mkdir m

check() {
  python3 - "$cli" <<'PY'
import os, re, subprocess, sys
cli = sys.argv[1]
record = b"\x00\x03\x02\x01\x22\x05Arial"
original = b"x" + record * 4000
log = {}
path = None
for line in open("m/u.log", "rb").read().split(b"\n"):
    if line.startswith(b"file "):
        path = line[5:].decode()
    elif re.fullmatch(rb"\d+ [0-9A-F]{2} [0-9A-F]{2}", line):
        offset, old, new = line.split()
        log[(path, int(offset))] = (int(old, 16), int(new, 16))
changed = 0
for name in sorted(os.listdir("m/tree")):
    data = open("m/tree/" + name, "rb").read()
    assert len(data) == len(original), name + ": its length changed"
    for offset in (i for i in range(len(data)) if data[i] != original[i]):
        changed += 1
        assert log.get(("m/tree/" + name, offset)) == (original[offset], data[offset]), \
            "m/tree/%s: byte %d changed, not in the log on the disk" % (name, offset)
r = subprocess.run([cli, "undo", "m/u.log"], capture_output=True)
assert r.returncode == 0, "undo: exit %d: %s" % (r.returncode, r.stderr.decode()[-300:])
for name in os.listdir("m/tree"):
    assert open("m/tree/" + name, "rb").read() == original, "m/tree/%s: not restored" % name
print("%d bytes changed on the disk, %d logged, all put back" % (changed, len(log)))
PY
}

# Under full load an unmount right after the run was once refused ("target
# is busy") though nothing of ours held it: it is tried again for a while.
unmount() {
  local tries=0
  until umount m 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -lt 200 ] || { umount m; return 1; }
    sleep 0.05
  done
}

status=0
for delay in 0 0.05 0.2; do
  truncate -s 256M disk.img
  mkfs.ext4 -q -F disk.img
  # A machine without loop devices (a container) cannot run it: skipped, not failed.
  if ! device=$(losetup -f --show disk.img 2>/dev/null) || ! mount "$device" m 2>/dev/null; then
    echo "test-power-cut: no loop device can be mounted here; not run" >&2
    exit 77
  fi
  python3 -c "
import os
os.makedirs('m/tree')
for i in range(2000):
    open('m/tree/f%04d' % i, 'wb').write(b'x' + b'\x00\x03\x02\x01\x22\x05Arial' * 4000)"
  sync
  "$cli" rewrite -r -j 4 --from ALL --to RUSSIAN_CHARSET --undo-log m/u.log m/tree >/dev/null 2>&1 &
  run=$!
  # From the first byte stored on.
  while kill -0 "$run" 2>/dev/null && ! grep -q -l -m 1 $'\xcc\x03\x02\x01\x22' m/tree/f000* 2>/dev/null; do :; done
  sleep "$delay"
  kill -STOP "$run" 2>/dev/null || true
  cp --sparse=always disk.img cut.img
  kill -KILL "$run" 2>/dev/null || true
  wait "$run" 2>/dev/null || true
  unmount
  losetup -d "$device"
  # The same device again, so that each file is the one the log names.
  losetup "$device" cut.img
  mount "$device" m
  if ! check; then
    echo "test-power-cut: FAILED for a cut ${delay}s after the first store" >&2
    status=1
  fi
  unmount
  losetup -d "$device"
  device=
  rm -f disk.img cut.img
done
[ "$status" -eq 0 ] && echo "test-power-cut: passed"
exit "$status"
