#!/usr/bin/env bash
# Installs what building and testing Ferrolist needs on a Debian machine.
# As root it installs the missing packages through apt-get; otherwise it
# names them and stops.
#   tools/setup.sh build   what the program's build needs
#   tools/setup.sh test    that and everything the tests need
#   tools/setup.sh bench   that and the peer the benchmarks measure against
set -euo pipefail

build_packages=(g++ cmake make python3 pci.ids)
test_packages=(googletest libgtest-dev g++-multilib dosbox qemu-system-x86 busybox-static pciutils cpio
               clang libclang-rt-14-dev groff-base man-db bochs bochsbios vgabios bochs-term
               ninja-build dmidecode)

bench_packages=(pciutils dosbox g++-multilib valgrind)

want=("${build_packages[@]}")
case "${1:-build}" in
  test) want+=("${test_packages[@]}") ;;
  bench) want+=("${bench_packages[@]}") ;;
esac

missing=()
for package in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "ferrolist: these Debian packages are missing: ${missing[*]}" >&2
  echo "install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
