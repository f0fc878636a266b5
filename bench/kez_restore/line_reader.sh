#!/usr/bin/env bash
# What the host's default line reader (the one -lf selects: line ends ignored, every position
# tried) costs on clean kez text. The same 7bit text, stored by kez -s itself (header, title
# lines), restored to /dev/null by:
#   the host command (its default reader), the virtual machine's KEZ with DOS's default reader
#   (/R) and with /LF, and uudecode for scale; then the host command on the text quoted ("> ")
#   and re-wrapped at 72 columns.
# Each restores into a file (the machine's console stops binary data at ^Z, so not -so).
# Usage: bench/kez_restore/line_reader.sh BUILD_DIR [MEGABYTES] [RUNS]   (defaults 50, 5)
set -euo pipefail
build=$(cd "$1" && pwd)
megabytes=${2:-50}
runs=${3:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/kez-reader-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

head -c $((megabytes * 1048576)) /dev/urandom >bench.bin
"$build/bin/kez" bench.bin -s >/dev/null 2>&1
mv bench.bin original.bin
uuencode original.bin bench.bin >bench.uu
sed 's/^/> /' bench.kez >quoted.txt
fold -w 72 bench.kez >wrapped.txt

# Every case restores into a file of its own folder, removed before each run.
mkdir h v
ln bench.kez v/BENCH.KEZ
names=("uudecode" "kez host (default reader)" "KEZ in vdos /R" "KEZ in vdos /R /LF"
  "kez host, quoted" "kez host, wrapped at 72")
commands=("uudecode -o h/uu.bin bench.uu" "'$build/bin/kez' ../bench.kez -r"
  "'$build/bin/vdos' KEZ BENCH.KEZ /R" "'$build/bin/vdos' KEZ BENCH.KEZ /R /LF"
  "'$build/bin/kez' ../quoted.txt -r" "'$build/bin/kez' ../wrapped.txt -r")
folders=(. h v v h h)
: >times
for ((run = 1; run <= runs; run++)); do  # interleaved: every case once, then again
  for i in "${!names[@]}"; do
    rm -f h/* v/BENCH.BIN
    (cd "${folders[$i]}" && eval "/usr/bin/time -f '%U %S' -o '$work/one.time' ${commands[$i]}" \
      >/dev/null 2>&1 </dev/null) || true
    read -r user sys < <(tail -1 one.time)
    echo "$i $(echo "$user + $sys" | bc)" >>times
  done
done
median() { awk -v c="$1" '$1 == c { print $2 }' times | sort -n | awk '{v[NR] = $1}
  END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
base=$(median 0)
echo "$megabytes MiB random file, stored by kez -s; CPU seconds (user + system), median of $runs"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for i in "${!names[@]}"; do
  m=$(median "$i")
  printf '%-28s %8s %6.2fx uudecode\n' "${names[$i]}" "$m" "$(echo "$m / $base" | bc -l)"
done
