#!/usr/bin/env bash
# Times `korvelin convert` on a generated 1,000,000-record table next to `cp` of the table and
# `cat TABLE > /dev/null`, alternating the three, and prints the ratios and peak memory.
# Usage: bench/export_bench.sh [BUILD_DIR] [RECORDS] [ROUNDS]
# The build directory must be configured with -DKORVELIN_BENCH=ON (it is built here).
set -euo pipefail

build=${1:-build-bench}
records=${2:-1000000}
rounds=${3:-5}
source_dir=$(cd "$(dirname "$0")/.." && pwd)

if [[ ! -d $build ]]; then
  cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVELIN_BENCH=ON \
    -DKORVELIN_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target korvelin make_table >/dev/null
korvelin=$build/src/korvelin
make_table=$build/bench/make_table
[[ -x /usr/bin/time ]] || { echo "export_bench: needs /usr/bin/time (GNU time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
table=$work/bench.dbf
"$make_table" "$table" "$records"
size=$(stat -c %s "$table")
echo "table: $records records, $size bytes"

now() { date +%s.%N; }
declare -A total=([convert]=0 [cp]=0 [cat]=0)
run() {  # name command...: adds the elapsed seconds to total[name]
  local name=$1 start end
  shift
  start=$(now)
  "$@"
  end=$(now)
  total[$name]=$(echo "${total[$name]} + $end - $start" | bc -l)
}
cat "$table" >/dev/null  # warm the page cache once
for ((i = 1; i <= rounds; i++)); do
  run convert "$korvelin" convert --quiet "$table" -o "$work/out.prn"
  run cp cp "$table" "$work/copy.dbf"
  run cat sh -c "cat '$table' > /dev/null"
  rm -f "$work/out.prn" "$work/copy.dbf"
done

out_size=$( "$korvelin" convert --quiet "$table" -o - | wc -c )
peak=$( { /usr/bin/time -v "$korvelin" convert --quiet "$table" -o "$work/out.prn"; } 2>&1 |
        awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' )
awk -v c="${total[convert]}" -v p="${total[cp]}" -v k="${total[cat]}" -v n="$rounds" \
    -v peak="$peak" -v out="$out_size" 'BEGIN {
  printf "output: %d bytes\n", out
  printf "mean of %d rounds: convert %.3f s, cp %.3f s, cat %.3f s\n", n, c / n, p / n, k / n
  printf "convert / cp  = %.2f\n", c / p
  printf "convert / cat = %.2f\n", c / k
  printf "peak memory of convert: %.1f MiB\n", peak / 1024
}'
