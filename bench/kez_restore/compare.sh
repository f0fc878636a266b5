#!/bin/sh
# Whole-process comparison of the restore direction on one file:
#   kez FILE.kez -r -so   against   uudecode and base64 -d of the same file's encodings,
# for every format, with -lf over lines broken in two, and with two lost lines in every block.
# Usage: bench/kez_restore/compare.sh BUILD_DIR [MEGABYTES]   (default 100)
# The kez texts come from kez_restore_make_text (the engine's blocks, no title lines), so that
# damaged variants can be made; 7bit-stored is the same file stored by kez -s itself.
set -eu
build=$(cd "$1" && pwd)
megabytes=${2:-100}
kez=$build/bin/kez
make_text=$build/bench/kez_restore/kez_restore_make_text
work=$(mktemp -d "${TMPDIR:-/tmp}/kez-restore-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

head -c $((megabytes * 1048576)) /dev/urandom > bench.bin
uuencode bench.bin bench.bin > bench.uu
base64 bench.bin > bench.b64
for format in 7bit 8bit sjis nonkana old; do
  "$make_text" $format bench.bin $format.kez
done
# The converter's own 7bit text too (with its header and title lines).
"$kez" bench.bin -s -so > 7bit-stored.kez 2> /dev/null
"$make_text" 7bit bench.bin 7bit-lose2.kez lose2
"$make_text" 7bit bench.bin 7bit-broken.kez broken

# seconds and peak resident kilobytes of one run, its output to $2
measure() {
  out=$1
  shift
  /usr/bin/time -f "%e %M" -o time.txt "$@" > "$out" 2> /dev/null || true
  cat time.txt
}

set -- $(measure /dev/null uudecode -o /dev/null bench.uu)
uu_seconds=$1
printf '%-24s %8s %8s %10s %s\n' case seconds ratio peak_MiB check
printf '%-24s %8s %8s %10s\n' "uudecode" "$1" "1.00" "$(($2 / 1024))"
set -- $(measure /dev/null base64 -d bench.b64)
printf '%-24s %8s %8s %10s\n' "base64 -d" "$1" "$(echo "$1 / $uu_seconds" | bc -l | cut -c1-4)" "$(($2 / 1024))"

for run in 7bit 7bit-stored 8bit sjis nonkana old 7bit-lose2 "7bit-broken -lf"; do
  file=${run%% *}.kez
  switches=""
  [ "$run" != "${run#* }" ] && switches=${run#* }
  set -- $(measure restored.out "$kez" "$file" -r -so $switches)
  # The data follows the heading line on standard output.
  if tail -c $((megabytes * 1048576)) restored.out | cmp -s - bench.bin; then check=ok; else check=DIFFERS; fi
  printf '%-24s %8s %8s %10s %s\n' "kez $run" "$1" "$(echo "$1 / $uu_seconds" | bc -l | cut -c1-4)" \
    "$(($2 / 1024))" "$check"
done
