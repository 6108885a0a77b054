#!/usr/bin/env bash
# Builds a release build of Vantrel and starts the console from build/dist.
# Extra arguments are passed to the console.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
scripts/install-deps.sh
scripts/console-build.sh

args=()
# Board searches and host set-up belong in network namespaces made for the
# boards; in the machine's own namespace the console runs without boards.
if [[ -z "$(ip netns identify $$ 2>/dev/null || true)" ]]; then
  args+=(-debug.no-board)
fi
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "run.sh: no display; starting the console offscreen" >&2
  export QT_QPA_PLATFORM=offscreen
fi
cd build/dist
exec ./Vantrel "${args[@]}" "$@"
