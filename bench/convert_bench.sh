#!/usr/bin/env bash
# `korvelin convert` against the plain C yardstick on a generated 1,000,000-record table:
# alternates `yardstick -r` and `korvelin convert`, prints the median of the per-round time
# ratios and the peak memory of convert; then `convert -x` on a Visual FoxPro table with every
# binary type against the plain prn path, per output byte. Figures only: nothing passes or
# fails on time.
# Usage: bench/convert_bench.sh [BUILD_DIR] [RECORDS] [ROUNDS]
set -euo pipefail

build=${1:-build-bench}
records=${2:-1000000}
rounds=${3:-9}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
shared=${KORVELIN_SHARED:-$source_dir/../shared}
[[ -d $shared/bench ]] || shared=$source_dir/../../shared
[[ -f $shared/bench/yardstick.c ]] || { echo "convert_bench: no $shared/bench/yardstick.c" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "convert_bench: needs /usr/bin/time (GNU time)" >&2; exit 1; }

if [[ ! -d $build ]]; then
  cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVELIN_TESTS=OFF \
    >/dev/null
fi
cmake --build "$build" --target korvelin >/dev/null
korvelin=$build/src/korvelin

# The yardstick is built and the tables are made outside the repository.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -O2 -o "$work/yardstick" "$shared/bench/yardstick.c"
python3 "$shared/bench/gen_dbf.py" "$records" "$work/bench.dbf" >/dev/null
python3 "$source_dir/bench/make_vfp_table.py" "$records" "$work/vfp.dbf"
cat "$work/bench.dbf" "$work/vfp.dbf" >/dev/null  # warm the page cache

now() { date +%s%N; }
elapsed() {  # command...: nanoseconds
  local start end
  start=$(now)
  "$@" >/dev/null
  end=$(now)
  echo $((end - start))
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ratios=() xratios=()
for ((i = 1; i <= rounds; i++)); do
  y=$(elapsed "$work/yardstick" -r "$work/bench.dbf" "$work/y.prn")
  k=$(elapsed "$korvelin" convert --quiet "$work/bench.dbf" -o "$work/k.prn")
  x=$(elapsed "$korvelin" convert --quiet -x "$work/vfp.dbf" -o "$work/x.prn")
  ratios+=("$(echo "$k / $y" | bc -l)")
  # -x per output byte against the plain prn path per output byte.
  xratios+=("$(echo "($x / $(stat -c %s "$work/x.prn")) / ($k / $(stat -c %s "$work/k.prn"))" | bc -l)")
  rm -f "$work/y.prn" "$work/k.prn" "$work/x.prn"
done
"$work/yardstick" -r "$work/bench.dbf" "$work/y.prn"
"$korvelin" convert --quiet "$work/bench.dbf" -o "$work/k.prn"
cmp -s "$work/y.prn" "$work/k.prn" && same=identical || same=DIFFERENT
peak() {
  { /usr/bin/time -v "$@" >/dev/null; } 2>&1 |
    awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); printf "%.1f", $2 / 1024 }'
}
echo "table: $records records, $(stat -c %s "$work/bench.dbf") bytes; output $(stat -c %s "$work/k.prn") bytes ($same to the yardstick's)"
echo "rounds: $rounds, alternating yardstick -r, convert, convert -x"
echo "convert / yardstick -r, median ratio: $(printf '%s\n' "${ratios[@]}" | median | xargs printf '%.3f')"
echo "convert -x (VFP, every binary type) / convert, per output byte, median ratio: $(printf '%s\n' "${xratios[@]}" | median | xargs printf '%.3f')"
echo "peak memory: convert $(peak "$korvelin" convert --quiet "$work/bench.dbf" -o "$work/k.prn") MiB, convert -x $(peak "$korvelin" convert --quiet -x "$work/vfp.dbf" -o "$work/x.prn") MiB, yardstick -r $(peak "$work/yardstick" -r "$work/bench.dbf" "$work/y.prn") MiB"
