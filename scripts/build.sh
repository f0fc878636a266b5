#!/usr/bin/env bash
# Configures and builds the whole tree (host programs, real-mode objects, tests, benchmarks).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=${BUILD_TESTS:-ON} -DBUILD_BENCHMARKS=${BUILD_BENCHMARKS:-ON} >/dev/null
cmake --build "$build" -j"$(nproc)"
