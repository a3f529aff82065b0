#!/usr/bin/env bash
# Builds KORVELIN and runs every test: unit, integration and the end-to-end conversations in
# a real terminal (tmux). `scripts/test.sh --sanitize` does the same under AddressSanitizer
# and UndefinedBehaviorSanitizer in its own build folder; `scripts/test.sh --threads` builds
# under ThreadSanitizer and runs the tests of the export and the batch command, which run
# their conversions with 0, 1 and 3 workers. KORVELIN_JOBS sets the number of build and test
# jobs (default: the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh

jobs=${KORVELIN_JOBS:-$(nproc)}
build=build
flags=(-DKORVELIN_TESTS=ON)
targets=()
selection=()
case "${1:-}" in
  --sanitize)
    build=build-sanitize
    flags+=(-DKORVELIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
  --threads)
    build=build-tsan
    flags+=(-DKORVELIN_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
    targets=(--target export_tests app_tests)
    # The writers and the batch command's conversions; the signal and fault sweeps, which
    # start no threads of their own, stay with the other builds.
    selection=(-R '^(ChunkPipeline|TextPlan|PrnWriter|OutputFile|TextWriters|ValueRenderer|NumberText|FormatRules|ConvertWorkers|ConvertFormats|ConvertFixture|BatchFixture|BatchInputs|BatchInto|BatchFaults\.(A|No))')
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan_suppressions.txt" ;;
esac
[ -n "${CI:-}" ] && flags+=(-DKORVELIN_WERROR=ON)

cmake -S . -B "$build" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$build" -j "$jobs" "${targets[@]}"
ctest --test-dir "$build" --output-on-failure -j "$jobs" "${selection[@]}"
