#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one, one after another, for SECONDS
# seconds (default 60); `run.sh SECONDS bmp identify` runs only the targets named. Inputs that make a target fail are kept in build/fuzz/findings/;
# copy them into tests/fuzz/regressions/<target>/ once the fault is mended, so that the
# ordinary tests replay them. Exits non-zero when any target found something.
set -euo pipefail
seconds=${1:-60}
shift || true
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build="$here/build/fuzz"

# clang and its fuzzer runtime come from Debian; installed here when missing, since only
# fuzzing needs them.
if ! command -v clang++ >/dev/null || ! compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null; then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  echo "Installing: clang libclang-rt-14-dev"
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev >/dev/null
fi

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPICTAVO_FUZZ=ON >/dev/null
targets=()
if [[ $# -gt 0 ]]; then
  for name in "$@"; do targets+=("fuzz_$name"); done
else
  for src in "$here"/tests/fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$src" .cpp)")
  done
fi
cmake --build "$build" -j2 --target "${targets[@]}"

# Seed inputs: the regression inputs, and the shared conformance pictures when they are there.
conformance=""
for candidate in "$here/../shared/conformance" "$here/../../shared/conformance"; do
  if [[ -d $candidate ]]; then conformance=$(cd "$candidate" && pwd); break; fi
done
[[ -z $conformance ]] && echo "note: no conformance folder found; fuzzing from the regression inputs only"

status=0
for target in "${targets[@]}"; do
  name=${target#fuzz_}
  corpus="$build/corpus/$name"
  findings="$build/findings/$name"
  mkdir -p "$corpus" "$findings"
  seeds=("$here/tests/fuzz/regressions/$name")
  if [[ -n $conformance && -d $conformance/$name ]]; then seeds+=("$conformance/$name"); fi
  if [[ $name == identify && -n $conformance ]]; then seeds+=("$conformance/bmp/bmpsuite/g"); fi
  if [[ $name == metafile && -n $conformance ]]; then seeds+=("$conformance/wmf" "$conformance/emf"); fi
  log="$build/$target.log"
  echo "== $target for ${seconds}s"
  set +e
  "$build/tests/fuzz/$target" "$corpus" "${seeds[@]}" -max_total_time="$seconds" \
    -rss_limit_mb=2560 -max_len=262144 -timeout=20 -artifact_prefix="$findings/" \
    -print_final_stats=1 >"$log" 2>&1
  rc=$?
  set -e
  runs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}' || true)
  echo "   exit $rc, ${runs:-?} executions; log $log"
  if [[ $rc -ne 0 ]]; then
    status=1
    grep -E 'ERROR|SUMMARY|Test unit written' "$log" | head -5 || true
  fi
done
exit $status
