#!/usr/bin/env bash
# Builds the fuzz targets (clang++, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each one for a given time.
#
#   tests/fuzz/fuzz.sh [--build-dir DIR] [--build-only | --no-build] [SECONDS [TARGET...]]
#
# SECONDS: how long each target runs (default 60). TARGET: machine_file,
# command_line, vendor_list, whole_program, terminal_keys (default: every
# target). DIR: the fuzz build directory (default build-fuzz at the top of
# the source tree).
#
# Each target first runs once over its committed regression inputs
# (tests/fuzz/regressions/TARGET), then for SECONDS seconds from its committed
# seeds (tests/fuzz/corpus/TARGET). New inputs go to DIR/corpus/TARGET, never
# into the source tree; an input that makes a target fail is kept in
# DIR/artifacts/ and the script ends with status 1. TARGET.dict holds a
# target's dictionary, TARGET.options further libFuzzer flags.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build="$root/build-fuzz"
build_step=yes
run_step=yes
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build=$2; shift 2 ;;
    --build-only) run_step=no; shift ;;
    --no-build) build_step=no; shift ;;
    -h|--help) sed -n '2,/^set /{/^set /!p}' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) break ;;
  esac
done
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$here"/*_fuzz.cpp; do
    name=$(basename "$source" .cpp)
    targets+=("${name%_fuzz}")
  done
fi

if [ "$build_step" = yes ]; then
  compiler=$(command -v clang++ || command -v clang++-14 || true)
  if [ -z "$compiler" ]; then
    echo "fuzz.sh: clang++ is missing (Debian packages: clang libclang-rt-14-dev)" >&2
    exit 1
  fi
  runtime=$("$compiler" -print-file-name=libclang_rt.fuzzer-x86_64.a)
  if [ ! -f "$runtime" ]; then
    echo "fuzz.sh: clang's libFuzzer runtime is missing (Debian package libclang-rt-14-dev)" >&2
    exit 1
  fi
  cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER="$compiler" >/dev/null
  cmake --build "$build" -j"$(nproc)"
fi
[ "$run_step" = yes ] || exit 0

failed=()
for target in "${targets[@]}"; do
  binary="$build/${target}_fuzz"
  if [ ! -x "$binary" ]; then
    echo "fuzz.sh: no target $target (built: $(cd "$build" && ls ./*_fuzz 2>/dev/null | tr '\n' ' '))" >&2
    exit 1
  fi
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts"
  mkdir -p "$corpus" "$artifacts"
  options=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/$target-")
  [ -f "$here/$target.dict" ] && options+=(-dict="$here/$target.dict")
  # TARGET.options: further libFuzzer flags of one target, one a line.
  if [ -f "$here/$target.options" ]; then
    while read -r flag; do
      [ -n "$flag" ] && [ "${flag#\#}" = "$flag" ] && options+=("$flag")
    done <"$here/$target.options"
  fi

  regressions=("$here/regressions/$target"/*)
  if [ -e "${regressions[0]}" ]; then
    echo "== $target: ${#regressions[@]} regression inputs"
    if ! "$binary" "${options[@]}" "${regressions[@]}" >"$build/$target-regressions.log" 2>&1; then
      tail -n 40 "$build/$target-regressions.log" >&2
      failed+=("$target (regression inputs)")
      continue
    fi
  fi

  echo "== $target: fuzzing for $seconds s"
  log="$build/$target.log"
  if "$binary" "${options[@]}" -max_total_time="$seconds" "$corpus" "$here/corpus/$target" >"$log" 2>&1; then
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb):' "$log" | sed "s/^/   $target /"
    echo "   $target corpus: $(find "$corpus" -type f | wc -l) inputs kept in $corpus"
  else
    tail -n 60 "$log" >&2
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: failed: ${failed[*]}; inputs in $build/artifacts" >&2
  exit 1
fi
