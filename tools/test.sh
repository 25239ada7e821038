#!/usr/bin/env bash
# Builds Ferrolist with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test: unit tests, whole-program tests on the simulated PC, the
# DOS executable in DOSBox, and the Linux and DOS builds on QEMU's PC and Q35
# machines. Extra arguments go to ctest (e.g. -L unit, -R Detection).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh" test
build="$root/build-test"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DFERRO_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
