#!/usr/bin/env bash
# Times `korvelin convert` in the csv, jsonl and sqlite formats on a generated 1,000,000-record
# table, against the plain C yardstick (-r, fixed-width text) for the text formats and against
# the sqlite3 shell's `.import --csv` of the same records for sqlite. The runs alternate, round
# after round; the figures are medians, and the peak memory of each command is measured once.
# It prints figures and never fails on them.
# Usage: bench/formats_bench.sh [BUILD_DIR] [RECORDS] [ROUNDS]
# Needs gcc, python3, sqlite3 and GNU time; the yardstick and the table generator are taken
# from ../shared/bench beside the checkout (or $KORVELIN_SHARED/bench) and built outside the
# repository.
set -euo pipefail

build=${1:-build-bench}
records=${2:-1000000}
rounds=${3:-7}
source "$(dirname "$0")/lib.sh"
bench_setup formats_bench "$build" gcc python3 sqlite3 /usr/bin/time

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -O2 -o "$work/yardstick" "$shared/yardstick.c"
python3 "$shared/gen_dbf.py" "$records" "$work/bench.dbf"
echo "table: $records records, $(stat -c %s "$work/bench.dbf") bytes (+ memo file)"
# The records as CSV once, for the shell's import (header row included: .import takes the
# column names from it).
"$korvelin" convert --quiet -f csv "$work/bench.dbf" -o "$work/import.csv"

# One command per name, in the array cmd (the shell's .import is one argument); each run
# starts from no output.
command_for() {
  case $1 in
    yardstick) cmd=("$work/yardstick" -r "$work/bench.dbf" "$work/out.txt") ;;
    csv) cmd=("$korvelin" convert --quiet -f csv "$work/bench.dbf" -o "$work/out.csv") ;;
    jsonl) cmd=("$korvelin" convert --quiet -f jsonl "$work/bench.dbf" -o "$work/out.jsonl") ;;
    sqlite) cmd=("$korvelin" convert --quiet -f sqlite "$work/bench.dbf" -o "$work/out.sqlite") ;;
    import) cmd=(sqlite3 "$work/import.sqlite" ".import --csv $work/import.csv bench") ;;
  esac
}
names=(yardstick csv jsonl sqlite import)
declare -A times
cat "$work/bench.dbf" "$work/bench.dbt" >/dev/null  # warm the page cache
for ((round = 1; round <= rounds; round++)); do
  for name in "${names[@]}"; do
    rm -f "$work"/out.* "$work/import.sqlite"
    start=$(date +%s.%N)
    command_for "$name"
    "${cmd[@]}" >/dev/null
    end=$(date +%s.%N)
    times[$name]+="$(echo "$end - $start" | bc -l) "
  done
done

median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
peak() {  # MiB
  rm -f "$work"/out.* "$work/import.sqlite"
  command_for "$1"
  { /usr/bin/time -f '%M' "${cmd[@]}" >/dev/null; } 2>&1 | tail -1 |
    awk '{printf "%.1f", $1 / 1024}'
}
declare -A med
for name in "${names[@]}"; do
  med[$name]=$(median "${times[$name]}")
  printf '%-10s median %.3f s of %d runs, peak memory %s MiB\n' "$name" "${med[$name]}" \
    "$rounds" "$(peak "$name")"
done
awk -v y="${med[yardstick]}" -v c="${med[csv]}" -v j="${med[jsonl]}" -v s="${med[sqlite]}" \
    -v i="${med[import]}" 'BEGIN {
  printf "csv / yardstick -r    = %.2f (goal 1.5)\n", c / y
  printf "jsonl / yardstick -r  = %.2f (goal 2.5)\n", j / y
  printf "sqlite / .import --csv = %.2f (goal 0.75 or less)\n", s / i
}'
echo "memory goals: csv and jsonl under 16 MiB, sqlite under 64 MiB"
