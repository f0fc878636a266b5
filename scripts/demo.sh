#!/usr/bin/env bash
# Builds (Release) and runs the main job on the embedded sample.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
BUILD_TESTS=OFF BUILD_BENCHMARKS=OFF "$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
exec "$build/host/kez-demo/kez-demo"
