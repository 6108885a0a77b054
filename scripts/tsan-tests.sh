#!/usr/bin/env bash
# Builds the event class's and the pass framework's tests with
# ThreadSanitizer in build-tsan and runs them through ctest. Extra arguments
# go to ctest.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# Two programs of one compiler run each: precompiling their headers first
# would cost more than it saves.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTREL_TSAN=ON -DVANTREL_BENCH=OFF \
  -DVANTREL_TEST_PCH=OFF >/dev/null
cmake --build build-tsan --target ekplatform_event_tests swathkit_tests
# ThreadSanitizer's shadow memory needs the address layout it expects; the
# kernel's full address randomisation can break it, so it is switched off
# for the test programs alone.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
runner=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  runner=(setarch "$(uname -m)" -R)
fi
"${runner[@]}" ctest --test-dir build-tsan --output-on-failure --no-tests=error \
  -j"${CTEST_PARALLEL_LEVEL:-$(nproc)}" -R '^(ekplatform_event_tests|swathkit_tests)$' "$@"
