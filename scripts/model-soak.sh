#!/usr/bin/env bash
# A long run of random cases against the model, by hand (not part of test.sh).
#   scripts/model-soak.sh [SEED] [COUNT]      seeds SEED .. SEED+COUNT-1 (default: 1000, 2000)
# Each failing case prints its seed and a command that runs it again; CLI picks the companion to hold to it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seed=${1:-1000}
count=${2:-2000}
cli=${CLI:-$root/build/native/glyphwright-cli}
exec python3 "$root/tests/model/differential.py" --cli "$cli" --seed "$seed" --count "$count"
