#!/usr/bin/env bash
# Whole-process comparison of the store direction on one file: `kez FILE MODE -so` for every
# store mode against `uuencode FILE FILE` (and base64), output to /dev/null and to a file,
# interleaved runs, CPU time (user + system) side by side with the ratio of medians to
# uuencode's for the same target, and the peak memory of each.
#
#   bench/kez/compare.sh [KEZ] [SIZE_MB] [RUNS] [MODES]
#     KEZ defaults to build/bin/kez, SIZE_MB to 100, RUNS to 5, MODES to "-s -s8 -ss -sn -o"
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
kez=$(realpath "${1:-${BUILD_DIR:-$root/build}/bin/kez}")
size_mb=${2:-100}
runs=${3:-5}
modes=${4:--s -s8 -ss -sn -o}
source "$root/bench/kez/measure.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/kez-store-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c $((size_mb * 1024 * 1024)) /dev/urandom >bench.bin  # a name kez can store (8.3)

for target in null file; do
  bench_case "uuencode FILE FILE" $target uuencode bench.bin bench.bin
  bench_case "base64 FILE" $target base64 bench.bin
  for mode in $modes; do
    bench_case "kez FILE $mode -so" $target env TZ=JST-9 "$kez" bench.bin "$mode" -so
  done
done
echo "store, ${size_mb} MiB of random bytes, $runs interleaved runs"
bench_run "$runs"
bench_report "uuencode FILE FILE"
