#!/usr/bin/env bash
# Builds Ferrolist for measuring (Release, no sanitizers, no tests) and runs
# every benchmark, writing bench/RESULTS.md. One command from a fresh clone:
#   bench/run.sh [BUILD-DIR]        (default: build-bench)
# As root it installs the missing Debian packages through apt-get; otherwise
# it names them and stops.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}

packages=(g++ cmake make python3 pciutils pci.ids)
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -ne 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "bench: these Debian packages are missing: ${missing[*]}" >&2
    echo "install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DFERRO_SANITIZE=OFF -DFERRO_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target bench
