#!/usr/bin/env bash
# Whole-process comparison of the restore direction on one file: `kez FILE.kez -r -so` in every
# format against `uudecode` (and base64 -d) of the same file's encodings, with and without -lf,
# over lines broken in two (-lf), with two lost lines in every block, and on a terminal (a
# pseudo-terminal from script(1)) against the same restore with the progress line discarded.
# Output to /dev/null and to a file, interleaved runs, CPU time (user + system); ratios are of
# medians, to uudecode's for the same target (the terminal and -lf cases: see the second table).
#
#   bench/kez_restore/compare.sh BUILD_DIR [MEGABYTES] [RUNS]   (defaults 100 and 5)
# The kez texts come from kez_restore_make_text (the engine's blocks, no title lines), so that
# damaged variants can be made; 7bit-stored is the same file stored by kez -s itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
megabytes=${2:-100}
runs=${3:-5}
kez=$build/bin/kez
make_text=$build/bench/kez_restore/kez_restore_make_text
source "$root/bench/kez/measure.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/kez-restore-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

head -c $((megabytes * 1048576)) /dev/urandom >bench.bin
uuencode bench.bin bench.bin >bench.uu
base64 bench.bin >bench.b64
for format in 7bit 8bit sjis nonkana old; do
  "$make_text" $format bench.bin $format.kez
done
"$kez" bench.bin -s -so >7bit-stored.kez 2>/dev/null
"$make_text" 7bit bench.bin 7bit-lose2.kez lose2
"$make_text" 7bit bench.bin 7bit-broken.kez broken
rm bench.bin  # nothing the restores could compare against

# Every restored copy must be the file: checked once, before the timed runs.
check() {
  "$kez" "$1" -r -so "${@:2}" 2>/dev/null | tail -c $((megabytes * 1048576)) | cmp -s - \
    <(uudecode -o /dev/stdout bench.uu) || echo "DIFFERS: $*"
}
for file in 7bit 7bit-stored 8bit sjis nonkana old 7bit-lose2; do check $file.kez; done
check 7bit-broken.kez -lf

for target in null file; do
  bench_case "uudecode" $target uudecode -o /dev/stdout bench.uu
  bench_case "base64 -d" $target base64 -d bench.b64
  for run in 7bit 7bit-stored 8bit sjis nonkana old 7bit-lose2; do
    bench_case "kez $run" $target "$kez" $run.kez -r -so
  done
  for run in 7bit 8bit sjis 7bit-lose2 7bit-broken; do
    bench_case "kez $run -lf" $target "$kez" $run.kez -r -so -lf
  done
done
# The progress line on a terminal, and the same restore with it discarded.
bench_case "kez 7bit on a terminal" null script -qec "$kez 7bit.kez -r -so >/dev/null" /dev/null
bench_case "kez 7bit, progress discarded" null \
  script -qec "$kez 7bit.kez -r -so >/dev/null 2>/dev/null" /dev/null

echo "restore, ${megabytes} MiB of random bytes, $runs interleaved runs"
bench_run "$runs"
bench_report "uudecode"
echo
echo "against a clean 7bit restore (same target):"
bench_report "kez 7bit" "kez 7bit" "kez 7bit-lose2" "kez 7bit -lf" "kez 7bit-lose2 -lf" \
  "kez 7bit-broken -lf"
echo
echo "the terminal against progress discarded:"
bench_report "kez 7bit, progress discarded" "kez 7bit, progress discarded" "kez 7bit on a terminal"
