#!/usr/bin/env bash
# Builds the libFuzzer programs with clang in build-fuzz and runs one or all
# of them for a while; a tool, like the benchmarks, not a test.
#   scripts/fuzz.sh [name] [seconds per target, default 60]
# New inputs go to build-fuzz/corpus/<name>; a crash is written to
# build-fuzz/crash-<name>-*: copy it into the target's corpus folder in the
# sources, so it replays as an ordinary test from then on.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
scripts/install-deps.sh
only="${1:-}"
secs="${2:-60}"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DVANTREL_FUZZ=ON -DVANTREL_TESTS=ON -DVANTREL_BENCH=OFF >/dev/null
while IFS='=' read -r name corpus; do
  [ -n "$name" ] || continue
  if [ -n "$only" ] && [ "$only" != "$name" ]; then continue; fi
  cmake --build build-fuzz --target "${name}_fuzz"
  mkdir -p "build-fuzz/corpus/$name"
  build-fuzz/"$(find build-fuzz -name "${name}_fuzz" -type f -printf '%P\n' | head -1)" \
    -max_total_time="$secs" -artifact_prefix="build-fuzz/crash-$name-" \
    "build-fuzz/corpus/$name" "$corpus"
done < build-fuzz/fuzz-targets.txt
