#!/usr/bin/env bash
# Work spread over several companions, as over several machines: GNU parallel
# splits a NUL-separated list into chunks, each chunk one rewrite with its own
# undo log, and the JSON summaries add up to what the files held; then every
# log is undone and every byte is as before.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$GLYPHWRIGHT_ROOT"

cli=$GLYPHWRIGHT_ROOT/build/native/glyphwright-cli
[ -x "$cli" ] || bash scripts/build.sh >/dev/null
command -v parallel >/dev/null || install_packages parallel >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# 150 files, names with spaces and a line feed among them; each holds one ANSI
# and one RUSSIAN record, so the chunks together must rewrite exactly 150.
python3 - <<'PY'
import os
sig = b"\x03\x02\x01\x22"
for i in range(150):
    folder = "tree/part %d" % (i % 7)
    os.makedirs(folder, exist_ok=True)
    name = "f%03d%s.bin" % (i, "\nx" if i == 42 else " a")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(b"..\x00" + sig + b"\x05Arial" + b"--\xcc" + sig + b"\x06Tahoma")
PY
cp -r tree before
status=0
find tree -type f -print0 | LC_ALL=C sort -z |
  parallel --will-cite --pipe --recend '\0' -N 40 \
    "$cli rewrite --json --changed --undo-log part{#}.log --from ANSI_CHARSET --to RUSSIAN_CHARSET --files-from - -0" \
    >rows.jsonl 2>err || status=$?
[ "$status" -eq 0 ] || { echo "test-parallel: the rewrites failed ($status): $(head -c 300 err)" >&2; exit 1; }
python3 - <<'PY' || exit 1
import json
objects = [json.loads(line) for line in open("rows.jsonl")]
summaries = [o for o in objects if o["type"] == "summary"]
records = [o for o in objects if o["type"] == "record"]
assert len(summaries) == 4, "one summary a chunk of 40 (150 = 3 x 40 + 30): %d" % len(summaries)
total = {key: sum(s[key] for s in summaries) for key in ("rewritten", "already_set", "skipped", "files_failed",
                                                          "files_not_done")}
assert total == {"rewritten": 150, "already_set": 0, "skipped": 0, "files_failed": 0, "files_not_done": 0}, total
assert len(records) == 150 and all(r["old"] == 0 and r["new"] == 204 and r["changed"] for r in records)
PY
# Every chunk's log undone, in parallel too: each names its own files.
parallel --will-cite "$cli undo {}" ::: part*.log 2>undo.err || {
  echo "test-parallel: an undo failed: $(head -c 300 undo.err)" >&2
  exit 1
}
diff -r before tree >/dev/null || { echo "test-parallel: after the undos the tree is not as before" >&2; exit 1; }
echo "test-parallel: 4 chunks rewrote 150 files, their summaries add up, and their logs undo them"
