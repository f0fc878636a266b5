#!/usr/bin/env bash
# Whole-process comparison on one file: `kez FILE -s -so` (every store mode) against
# `uuencode FILE FILE` and `base64 FILE`, side by side in one run. Reports the wall time, the
# ratio to uuencode and the peak resident memory of each.
#
#   bench/kez/compare.sh [KEZ] [SIZE_MB]     (KEZ defaults to build/bin/kez, SIZE_MB to 100)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
kez=${1:-${BUILD_DIR:-$root/build}/bin/kez}
size_mb=${2:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/bench.bin  # a name kez can store (eight-plus-three)
head -c $((size_mb * 1024 * 1024)) /dev/urandom >"$file"
cd "$work"

# Best of three runs: seconds and peak kilobytes.
measure() {
  local best_t="" best_m=""
  for _ in 1 2 3; do
    /usr/bin/time -f '%e %M' -o "$work/.time" "$@" >/dev/null 2>"$work/.err" </dev/null
    read -r t m <"$work/.time"
    if [[ -z $best_t ]] || awk "BEGIN{exit !($t < $best_t)}"; then best_t=$t; best_m=$m; fi
  done
  echo "$best_t $best_m"
}

read -r uu_t uu_m < <(measure uuencode bench.bin bench.bin)
read -r b64_t b64_m < <(measure base64 bench.bin)
printf '%-28s %8s %8s %10s\n' "command (${size_mb} MB)" seconds ratio peak_KB
printf '%-28s %8s %8s %10s\n' "uuencode FILE FILE" "$uu_t" 1.00 "$uu_m"
printf '%-28s %8s %8.2f %10s\n' "base64 FILE" "$b64_t" "$(awk "BEGIN{print $b64_t/$uu_t}")" "$b64_m"
for mode in -s -s8 -ss -sn -o -o8 -os; do
  read -r t m < <(measure env TZ=JST-9 "$kez" bench.bin "$mode" -so)
  printf '%-28s %8s %8.2f %10s\n' "kez FILE $mode -so" "$t" "$(awk "BEGIN{print $t/$uu_t}")" "$m"
done
