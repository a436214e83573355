#!/usr/bin/env bash
# Installs what is missing, builds under AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test; runs the allocator's, the foundation's and the application's tests in
# a plain build with the heaps as the process allocator (build/plain); then builds the
# thread tests under ThreadSanitizer (build/tsan) and runs them. Exits non-zero when any
# test fails or ThreadSanitizer reports anything.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$here/install-deps.sh"

build="$here/build/sanitize"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPICTAVO_SANITIZE=ON >/dev/null
cmake --build "$build"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd "$build" && ctest --output-on-failure -j "$(nproc)")

# A plain build, where the foundation heaps are the allocator of the whole process (a
# sanitizer runtime brings its own): the allocator's tests, and the foundation's and the
# application's tests running on the heaps.
plain="$here/build/plain"
cmake -S "$here" -B "$plain" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$plain" --target allocator_tests foundation_tests app_tests pictavo pictavo-registry
for program in allocator_tests foundation_tests app_tests; do
  echo "== $program (heaps as the process allocator)"
  "$plain/tests/$program" --gtest_brief=1
done
(cd "$plain" && ctest --output-on-failure -R '^viewer-without-display$')

tsan="$here/build/tsan"
cmake -S "$here" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPICTAVO_TSAN=ON >/dev/null
cmake --build "$tsan"
# Any report makes the test's process exit non-zero (66); look for lock order inversions too.
export TSAN_OPTIONS=${TSAN_OPTIONS:-second_deadlock_stack=1:history_size=4}
# Newer kernels randomise mappings over more address bits than ThreadSanitizer's fixed layout
# allows ("unexpected memory mapping"); the tests then run with randomisation turned off.
norandom=()
if ! "$tsan/tests/threads_tests" --gtest_list_tests >/dev/null 2>"$tsan/probe.log"; then
  if grep -q "unexpected memory mapping\|FATAL: ThreadSanitizer" "$tsan/probe.log"; then
    norandom=(setarch "$(uname -m)" -R)
  else
    cat "$tsan/probe.log" >&2
    exit 1
  fi
fi
(cd "$tsan" && "${norandom[@]}" ctest --output-on-failure -j "$(nproc)")
