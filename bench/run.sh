#!/usr/bin/env bash
# Builds Ferrolist for measuring (Release, no sanitizers, no tests) and runs
# every benchmark, writing bench/RESULTS.md. One command from a fresh clone:
#   bench/run.sh [BUILD-DIR]        (default: build-bench)
# As root it installs the missing Debian packages through apt-get; otherwise
# it names them and stops.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}

"$root/tools/setup.sh" bench

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DFERRO_SANITIZE=OFF -DFERRO_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target bench
