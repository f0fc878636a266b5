#!/usr/bin/env bash
# Builds (Release) and runs the main job on the embedded sample: kez stores a file as text,
# two of its lines are lost in transit, and kez rebuilds them and restores the file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
BUILD_TESTS=OFF BUILD_BENCHMARKS=OFF "$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
kez="$build/bin/kez"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cat >sample.txt <<'SAMPLE'
kez turns any file into lines of plain text that survive mail, bulletin boards and captured
logs: every line carries its own CRC-16, and every block carries two check lines that rebuild
any two lines lost on the way. This paragraph is the embedded sample of the demonstration.
SAMPLE
export TZ=${TZ:-JST-9}
echo "== kez sample.txt -s -so"
"$kez" sample.txt -s -so >mail.txt
cat mail.txt
echo "== the mail loses two of its data lines (5 and 6)"
sed -i '5,6d' mail.txt
mkdir restored
echo "== kez mail.txt -r (in restored/)"
# On a terminal kez writes the restored file; script gives it one when this runs in a pipe.
(cd restored && script -qec "'$kez' ../mail.txt -r" /dev/null </dev/null)
cmp sample.txt restored/sample.txt
echo "== restored/sample.txt is identical to sample.txt"
