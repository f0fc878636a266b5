#!/usr/bin/env bash
# Whole-process comparison of the host commands' file I/O on one file (100 MB unless SIZE_MB
# says otherwise), warm page cache, best of three: tkt against cp, kez -s -so against uuencode,
# kez -r -so against uudecode. Reports seconds and peak resident kilobytes, and checks that the
# round trips give the file back.  Usage: bench/vm_io/host_io.sh  (BUILD_DIR, SIZE_MB optional)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${BUILD_DIR:-$root/build}/bin
size_mb=${SIZE_MB:-100}
for tool in "$bin/tkt" "$bin/kez"; do
  [[ -x $tool ]] || { echo "no $tool (build it, or set BUILD_DIR)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/vm_io_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c $((size_mb * 1024 * 1024)) /dev/urandom >bench.bin
cat bench.bin >/dev/null

# Best of three runs of "$@" with standard output to $out: seconds and peak kilobytes.
measure() {
  local best_t="" best_m="" t m
  for _ in 1 2 3; do
    /usr/bin/time -f '%e %M' -o time.txt "$@" >"$out" 2>/dev/null </dev/null
    read -r t m <time.txt
    if [[ -z $best_t ]] || awk "BEGIN{exit !($t < $best_t)}"; then best_t=$t; best_m=$m; fi
  done
  echo "$best_t $best_m"
}
row() { printf '%-24s %8s %10s\n' "$@"; }

row "command (${size_mb} MB)" seconds peak_KB
out=/dev/null; row "cp" $(measure cp bench.bin copy.bin)
out=/dev/null; row "tkt IN OUT PW" $(measure "$bin/tkt" bench.bin scrambled.bin Secret)
"$bin/tkt" scrambled.bin back.bin Secret >/dev/null
cmp -s bench.bin back.bin || { echo "tkt round trip FAILED" >&2; exit 1; }
out=bench.uu; row "uuencode" $(measure uuencode bench.bin bench.bin)
out=bench.kez; row "kez FILE -s -so" $(measure env TZ=JST-9 "$bin/kez" bench.bin -s -so)
out=/dev/null; row "uudecode" $(measure uudecode -o /dev/null bench.uu)
out=restored.out; row "kez FILE.kez -r -so" $(measure "$bin/kez" bench.kez -r -so)
# The data follows the heading line on standard output.
tail -c $((size_mb * 1024 * 1024)) restored.out | cmp -s - bench.bin ||
  { echo "kez round trip FAILED" >&2; exit 1; }
echo "round trips identical"
