#!/usr/bin/env bash
# The console's own build, as ./run.sh makes it: a release build in build/
# without the tests and the benchmarks. With --configure-only it stops after
# the configuration (CI checks that the configuration holds; a link name that
# is not a target fails there).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build_dir=${VANTREL_CONSOLE_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF -DVANTREL_BENCH=OFF >/dev/null
if [[ "${1:-}" != "--configure-only" ]]; then
  cmake --build "$build_dir"
fi
