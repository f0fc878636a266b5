#!/bin/sh
# Wall time of QX's waits on the virtual clock: TIMEWAIT and a KEYWAIT that times out, each of
# ten virtual seconds, against the same waits on the host's clock (one second, so the script
# stays short). Usage: bench/qx/time_outs.sh [BUILD_DIR]
set -e
build=${1:-build}
vdos="$(cd "$build" && pwd)/bin/vdos"
[ -x "$vdos" ] || { echo "no $vdos: build first" >&2; exit 1; }
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder"

seconds_of() {
  start=$(date +%s.%N)
  "$@" > /dev/null 2>&1 || [ $? -eq 254 ]
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

clock="--clock 2000-01-01T12:00:00 --keys \\{}"  # no keys: a script that only releases
printf '%-44s %8s s\n' "TIMEWAIT 10, virtual clock" "$(seconds_of "$vdos" $clock QX TIMEWAIT 10)"
printf '%-44s %8s s\n' "KEYWAIT 10 KEYYESNO, virtual clock, no key" \
  "$(seconds_of "$vdos" $clock QX KEYWAIT 10 KEYYESNO)"
printf '%-44s %8s s\n' "KEYWAIT 65535 KEYCODE, virtual clock" \
  "$(seconds_of "$vdos" $clock QX KEYWAIT 65535 KEYCODE)"
printf '%-44s %8s s\n' "TIMEWAIT 1, host clock" "$(seconds_of "$vdos" QX TIMEWAIT 1)"
