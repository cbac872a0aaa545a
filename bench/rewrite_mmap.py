#!/usr/bin/env python3
# The peer of `glyphwright-cli rewrite --from ALL --to BYTE FILE...`: every record's charset byte set through a shared mapping.
import mmap, sys

signature, new = b"\x03\x02\x01\x22", int(sys.argv[1], 0)
for path in sys.argv[2:]:
    with open(path, "r+b") as f, mmap.mmap(f.fileno(), 0) as m:
        i = m.find(signature, 1)
        while i != -1:
            m[i - 1] = new
            i = m.find(signature, i + 1)
