#!/usr/bin/env bash
# Whole-process comparison: the host command tkt against cp on one file (100 MB unless SIZE_MB
# says otherwise), each run once on a warm page cache. Also checks that scrambling twice gives
# the file back. Usage: bench/tkt/compare_cp.sh  (BUILD_DIR, TKT, SIZE_MB, BENCH_DIR optional)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
tkt=${TKT:-$build/bin/tkt}
size_mb=${SIZE_MB:-100}
[[ -x $tkt ]] || { echo "no tkt command at $tkt (build it, or set TKT)" >&2; exit 1; }

dir=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/tkt_bench.XXXXXX")
trap 'rm -rf "$dir"' EXIT
head -c $((size_mb * 1024 * 1024)) /dev/urandom >"$dir/in.bin"
cat "$dir/in.bin" >/dev/null

# Wall time of one run in milliseconds.
elapsed_ms() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

cp_ms=$(elapsed_ms cp "$dir/in.bin" "$dir/copy.bin")
tkt_ms=$(elapsed_ms "$tkt" "$dir/in.bin" "$dir/scrambled.bin" Secret)
"$tkt" "$dir/scrambled.bin" "$dir/back.bin" Secret >/dev/null
cmp -s "$dir/in.bin" "$dir/back.bin" || { echo "round trip FAILED" >&2; exit 1; }

rate() { echo $((size_mb * 1000 / ($1 > 0 ? $1 : 1))); }
printf '%-4s %6s MB  %6d ms  %5d MB/s\n' cp "$size_mb" "$cp_ms" "$(rate "$cp_ms")"
printf '%-4s %6s MB  %6d ms  %5d MB/s\n' tkt "$size_mb" "$tkt_ms" "$(rate "$tkt_ms")"
echo "tkt/cp time ratio: $(((tkt_ms * 100) / (cp_ms > 0 ? cp_ms : 1)))%  (round trip identical)"
