#!/usr/bin/env bash
# Times `korvelin convert -f xlsx` on a generated 1,000,000-record table against -f csv of the
# same table, both held to one CPU (taskset), and against `ogr2ogr -f XLSX` when GDAL is
# installed from Debian (gdal-bin). The runs alternate, round after round; the figures are
# medians, and the peak memory of each command is measured once, for the 1M table and for one
# of twice as many records (memory should not grow with the table).
# It prints figures and never fails on them.
# Usage: bench/xlsx_bench.sh [BUILD_DIR] [RECORDS] [ROUNDS]
# Needs python3, taskset and GNU time; the table generator is taken from ../shared/bench (or
# $KORVELIN_SHARED/bench).
set -euo pipefail

build=${1:-build-bench}
records=${2:-1000000}
rounds=${3:-5}
source "$(dirname "$0")/lib.sh"
bench_setup xlsx_bench "$build" python3 taskset /usr/bin/time bc
ogr=""
if dpkg -s gdal-bin >/dev/null 2>&1 && command -v ogr2ogr >/dev/null; then
  ogr=ogr2ogr
else
  echo "ogr2ogr: gdal-bin is not installed from Debian; no comparison with ogr2ogr -f XLSX"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$shared/gen_dbf.py" "$records" "$work/bench.dbf"
python3 "$shared/gen_dbf.py" "$((records * 2))" "$work/double.dbf"
echo "table: $records records, $(stat -c %s "$work/bench.dbf") bytes (+ memo file)"

# One CPU for every command, so that neither gains from the machine's other cores.
command_for() {  # command_for NAME [TABLE]
  local table=${2:-$work/bench.dbf}
  case $1 in
    csv) cmd=(taskset -c 0 "$korvelin" convert --quiet -f csv "$table" -o "$work/out.csv") ;;
    xlsx) cmd=(taskset -c 0 "$korvelin" convert --quiet -f xlsx "$table" -o "$work/out.xlsx") ;;
    ogr2ogr) cmd=(taskset -c 0 ogr2ogr -f XLSX "$work/out.xlsx" "$table") ;;
  esac
}
names=(csv xlsx $ogr)
declare -A times
cat "$work/bench.dbf" "$work/bench.dbt" >/dev/null  # warm the page cache
for ((round = 1; round <= rounds; round++)); do
  for name in "${names[@]}"; do
    rm -f "$work"/out.*
    command_for "$name"
    start=$(date +%s.%N)
    "${cmd[@]}" >/dev/null
    end=$(date +%s.%N)
    times[$name]+="$(echo "$end - $start" | bc -l) "
  done
done

median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
peak() {  # peak NAME [TABLE]: MiB
  rm -f "$work"/out.*
  command_for "$@"
  { /usr/bin/time -f '%M' "${cmd[@]}" >/dev/null; } 2>&1 | tail -1 |
    awk '{printf "%.1f", $1 / 1024}'
}
declare -A med
for name in "${names[@]}"; do
  med[$name]=$(median "${times[$name]}")
  printf '%-8s median %.3f s of %d runs, peak memory %s MiB (%s MiB at %d records)\n' "$name" \
    "${med[$name]}" "$rounds" "$(peak "$name")" "$(peak "$name" "$work/double.dbf")" \
    "$((records * 2))"
done
command_for xlsx
"${cmd[@]}"
echo "workbook: $(stat -c %s "$work/out.xlsx") bytes"
awk -v c="${med[csv]}" -v x="${med[xlsx]}" 'BEGIN {
  printf "xlsx / csv = %.2f (goal 2.5)\n", x / c
}'
if [[ -n $ogr ]]; then
  awk -v o="${med[ogr2ogr]}" -v x="${med[xlsx]}" 'BEGIN { printf "xlsx / ogr2ogr = %.2f\n", x / o }'
fi
echo "memory goal: xlsx under 32 MiB for any table size"
