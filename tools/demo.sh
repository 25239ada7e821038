#!/usr/bin/env bash
# Builds Ferrolist and lists the bundled simulated PC (a mid-1990s Pentium
# PCI machine), named from the delivered vendor list. Arguments go to the
# program: tools/demo.sh DETAIL, tools/demo.sh NOSCREEN DUMP=PCI.TXT ...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh" build
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DFERRO_TESTS=OFF >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target ferrolist-sim >/dev/null
# Without a terminal the pager's and the decode's waits return at once.
exec "$root/build/ferrolist-sim" "$@"
