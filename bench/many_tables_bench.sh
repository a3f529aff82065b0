#!/usr/bin/env bash
# `korvelin convert` over many tables and out of an archive. Prints figures only: nothing
# passes or fails on time.
#  1. 1,000 tables of 1,000 records in one directory: -j on every core against -j 1 (wall
#     time), and the CPU time of -j 1 per table against that of 1,000 runs of one table each.
#  2. A zip of a 1,000,000-record table: converted out of the zip against the table on disk
#     plus `unzip -p` of it.
# Usage: bench/many_tables_bench.sh [BUILD_DIR] [TABLES] [RECORDS] [BIG_RECORDS] [FORMAT]
set -euo pipefail

build=${1:-build-bench}
tables=${2:-1000}
records=${3:-1000}
big=${4:-1000000}
format=${5:-csv}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
shared=${KORVELIN_SHARED:-$source_dir/../shared}
[[ -d $shared/bench ]] || shared=$source_dir/../../shared
[[ -f $shared/bench/gen_dbf.py ]] || { echo "many_tables_bench: no $shared/bench/gen_dbf.py" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "many_tables_bench: needs /usr/bin/time (GNU time)" >&2; exit 1; }
command -v zip >/dev/null && command -v unzip >/dev/null ||
  { echo "many_tables_bench: needs zip and unzip" >&2; exit 1; }

if [[ ! -d $build ]]; then
  cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVELIN_TESTS=OFF \
    >/dev/null
fi
cmake --build "$build" -j "${KORVELIN_BUILD_JOBS:-$(nproc)}" --target korvelin >/dev/null
korvelin=$(cd "$build" && pwd)/src/korvelin
cores=$(nproc)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
python3 "$shared/bench/gen_dbf.py" "$records" "$work/one.dbf" >/dev/null
for ((i = 0; i < tables; i++)); do
  cp "$work/one.dbf" "$work/in/t$i.dbf"
  cp "$work/one.dbt" "$work/in/t$i.dbt"
done
cat "$work"/in/*.dbf >/dev/null  # warm the page cache

now() { date +%s%N; }
fail() {
  echo "many_tables_bench: failed: $*" >&2
  exit 1
}
wall() {  # command...: seconds
  local start end
  start=$(now)
  "$@" >/dev/null || fail "$@"
  end=$(now)
  echo "scale=3; ($end - $start) / 1000000000" | bc
}
cpu() {  # command...: user + system seconds of it and its children
  /usr/bin/time -f '%U %S' -o "$work/cpu" "$@" >/dev/null || fail "$@"
  tail -n 1 "$work/cpu" | awk '{ printf "%.3f\n", $1 + $2 }' 
}
fresh() { rm -rf "$work/out" && mkdir "$work/out"; }

fresh
all=$(wall "$korvelin" convert -q -f "$format" -j "$cores" -o "$work/out" "$work/in")
fresh
one=$(wall "$korvelin" convert -q -f "$format" -j 1 -o "$work/out" "$work/in")
fresh
one_cpu=$(cpu "$korvelin" convert -q -f "$format" -j 1 -o "$work/out" "$work/in")
fresh
singles_cpu=$(cpu bash -c 'for f in "$2"/in/*.dbf; do "$1" convert -q -f "$3" -o "$2/out" "$f"; done' \
  _ "$korvelin" "$work" "$format")
echo "many tables: $tables tables of $records records, $format, $cores cores"
echo "  -j $cores: ${all} s   -j 1: ${one} s   speed-up: $(echo "scale=2; $one / $all" | bc)x"
echo "  CPU per table: -j 1 $(echo "scale=3; $one_cpu * 1000 / $tables" | bc) ms," \
  "single runs $(echo "scale=3; $singles_cpu * 1000 / $tables" | bc) ms," \
  "ratio $(echo "scale=2; $one_cpu / $singles_cpu" | bc)"

python3 "$shared/bench/gen_dbf.py" "$big" "$work/big.dbf" >/dev/null
(cd "$work" && zip -q big.zip big.dbf big.dbt)
cat "$work/big.dbf" "$work/big.zip" >/dev/null
disk=$(wall "$korvelin" convert -q -f "$format" -o "$work/disk.$format" "$work/big.dbf")
unzipped=$(wall unzip -p "$work/big.zip" big.dbf)
fresh
zipped=$(wall "$korvelin" convert -q -f "$format" -o "$work/out" "$work/big.zip")
cmp "$work/disk.$format" "$work/out/big.$format" || fail "the outputs differ"
echo "zip: $big records, $format: from the zip ${zipped} s; on disk ${disk} s + unzip -p" \
  "${unzipped} s = $(echo "$disk + $unzipped" | bc) s; ratio" \
  "$(echo "scale=2; $zipped / ($disk + $unzipped)" | bc)"
