# Shared set-up of the benchmark scripts, sourced after `set -euo pipefail`:
#   bench_setup NAME BUILD TOOL...
# sets source_dir (the checkout), shared (../shared/bench beside the checkout, or
# $KORVELIN_SHARED/bench), checks that each TOOL is there, builds korvelin in BUILD (Release,
# no tests) and sets korvelin to its path.
bench_setup() {
  local name=$1 build=$2
  shift 2
  source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  shared=${KORVELIN_SHARED:-$source_dir/../shared}/bench
  [[ -f $shared/gen_dbf.py ]] || { echo "$name: no $shared/gen_dbf.py" >&2; exit 1; }
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$name: needs $tool" >&2; exit 1; }
  done
  if [[ ! -d $build ]]; then
    cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVELIN_TESTS=OFF \
      >/dev/null
  fi
  cmake --build "$build" --target korvelin >/dev/null
  korvelin=$(cd "$build" && pwd)/src/korvelin
}
