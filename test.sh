#!/usr/bin/env bash
# Builds a debug build with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test through ctest. Extra arguments go to ctest (-R, -L, ...).
# A full run (no arguments) first runs the thread-heavy tests of the event
# class and the pass framework under ThreadSanitizer (scripts/tsan-tests.sh).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
scripts/install-deps.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON >/dev/null
cmake --build build-test
if [ "$#" -eq 0 ]; then
  scripts/tsan-tests.sh
fi
# ctest runs the longest tests first by the times it noted in the build's
# earlier runs; a build that has run none starts from the times of a whole
# run (scripts/test-costs.txt, ctest's own file; a test it lacks comes last),
# so no long program is left to run alone at the end. The labs keep their
# lanes' order (cmake/Vantrel.cmake).
costs=build-test/Testing/Temporary/CTestCostData.txt
if [ ! -e "$costs" ]; then
  mkdir -p "$(dirname "$costs")"
  cp scripts/test-costs.txt "$costs"
fi
# One test more than processors: one of the labs' lanes (netlab_long_b,
# cmake/Vantrel.cmake) mostly waits for its boards in real time, at about a
# tenth of a processor.
ctest --test-dir build-test --output-on-failure --no-tests=error -j"$(( $(nproc) + 1 ))" "$@"
