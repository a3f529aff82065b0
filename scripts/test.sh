#!/usr/bin/env bash
# Builds KORVELIN and runs every test: unit, integration and the end-to-end conversations in
# a real terminal (tmux). `scripts/test.sh --sanitize` does the same under AddressSanitizer
# and UndefinedBehaviorSanitizer in its own build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh

build=build
flags=(-DKORVELIN_TESTS=ON)
if [ "${1:-}" = "--sanitize" ]; then
  build=build-sanitize
  flags+=(-DKORVELIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
fi
[ -n "${CI:-}" ] && flags+=(-DKORVELIN_WERROR=ON)

cmake -S . -B "$build" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
