#!/usr/bin/env bash
# CPU and wall time of `korvelin convert` against the plain C yardstick on a generated table:
# pinned to one CPU (taskset -c 0, both), the CPU time of prn, csv, tsv, jsonl and of csv of
# the Visual FoxPro table of every binary type (per output byte, against plain csv); unpinned,
# the CPU time with 0, 1 and 3 workers against one worker's, and the wall time on 2 CPUs
# against 1; eight conversions at once, unpinned against pinned one per CPU. Runs alternate,
# figures are medians. It prints figures and never fails on them.
# Usage: bench/cpu_bench.sh [BUILD_DIR] [RECORDS] [ROUNDS]
# The yardstick and the generator come from ../shared/bench beside the checkout (or
# $KORVELIN_SHARED/bench).
set -euo pipefail
trap 'echo "cpu_bench: failed at line $LINENO: $BASH_COMMAND" >&2' ERR

build=${1:-build-bench}
records=${2:-1000000}
rounds=${3:-5}
source "$(dirname "$0")/lib.sh"
bench_setup cpu_bench "$build" gcc python3 taskset bc

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -O2 -o "$work/yardstick" "$shared/yardstick.c"
python3 "$shared/gen_dbf.py" "$records" "$work/bench.dbf" >/dev/null
python3 "$source_dir/bench/make_vfp_table.py" "$records" "$work/vfp.dbf" >/dev/null
cat "$work"/*.dbf "$work"/*.dbt >/dev/null

# timed COMMAND...: "user+sys wall" of one run, in seconds.
timed() {
  local TIMEFORMAT='%3U %3S %3R'
  { time "$@" >/dev/null 2>&1; } 2>"$work/time" || true
  awk '{printf "%.4f %.4f\n", $1 + $2, $3}' "$work/time"
}
median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
convert() { echo "$korvelin convert --quiet $* -o $work/out"; }

declare -A cpu wall
# measure NAME COMMAND...: one run's CPU and wall time added to NAME's.
measure() {
  local name=$1
  shift
  rm -f "$work/out"
  read -r c w < <(timed "$@")
  cpu[$name]+="$c "
  wall[$name]+="$w "
}

one_cpu=(taskset -c 0)
two_cpus=(taskset -c 0,1)
for ((round = 1; round <= rounds; round++)); do
  measure yardstick "${one_cpu[@]}" "$work/yardstick" -r "$work/bench.dbf" "$work/out"
  for format in prn csv tsv jsonl; do
    measure "$format" "${one_cpu[@]}" $(convert -f "$format" "$work/bench.dbf")
  done
  measure vfpcsv "${one_cpu[@]}" $(convert -f csv "$work/vfp.dbf")
  for format in csv jsonl; do
    for workers in 0 1 3; do
      measure "$format-$workers" $(convert -f "$format" --threads "$workers" "$work/bench.dbf")
    done
    measure "$format-1cpu" "${one_cpu[@]}" $(convert -f "$format" "$work/bench.dbf")
    measure "$format-2cpus" "${two_cpus[@]}" $(convert -f "$format" "$work/bench.dbf")
    measure "$format-free" $(convert -f "$format" "$work/bench.dbf")
  done
  measure yardstick-free "$work/yardstick" -r "$work/bench.dbf" "$work/out"
done
csv_bytes=$("$korvelin" convert --quiet -f csv "$work/bench.dbf" -o - | wc -c)
vfp_bytes=$("$korvelin" convert --quiet -f csv "$work/vfp.dbf" -o - | wc -c)

m() { median "${cpu[$1]}"; }
w() { median "${wall[$1]}"; }
y=$(m yardstick)
echo "table: $records records; medians of $rounds rounds"
echo "pinned to one CPU, CPU time against the yardstick's ($y s):"
for format in prn csv tsv jsonl; do
  awk -v f="$format" -v c="$(m "$format")" -v y="$y" 'BEGIN {printf "  %-6s %.3f s = %.2fx\n", f, c, c / y}'
done
awk -v v="$(m vfpcsv)" -v c="$(m csv)" -v vb="$vfp_bytes" -v cb="$csv_bytes" \
  'BEGIN {printf "  vfp csv per output byte against csv: %.2fx\n", (v / vb) / (c / cb)}'
echo "unpinned, CPU time against one worker's, and wall time:"
for format in csv jsonl; do
  for workers in 0 1 3; do
    awk -v f="$format" -v n="$workers" -v c="$(m "$format-$workers")" -v o="$(m "$format-1")" \
      -v t="$(w "$format-$workers")" \
      'BEGIN {printf "  %-5s %d workers: CPU %.3f s = %.2fx, wall %.3f s\n", f, n, c, c / o, t}'
  done
  awk -v f="$format" -v a="$(w "$format-2cpus")" -v b="$(w "$format-1cpu")" \
    -v u="$(w "$format-free")" -v y="$(w yardstick-free)" \
    'BEGIN {printf "  %-5s wall on 2 CPUs / 1 CPU = %.2f; unpinned / yardstick unpinned = %.2f\n", f, a / b, u / y}'
done

# Eight at once: unpinned, then pinned one per CPU.
eight() {
  local start end i
  start=$(date +%s.%N)
  for ((i = 0; i < 8; i++)); do
    if [[ $1 == pinned ]]; then
      taskset -c "$i" "$korvelin" convert --quiet -f csv "$work/bench.dbf" -o "$work/e$i.csv" &
    else
      "$korvelin" convert --quiet -f csv "$work/bench.dbf" -o "$work/e$i.csv" &
    fi
  done
  wait
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
declare -A together
for ((round = 1; round <= rounds; round++)); do
  together[free]+="$(eight free) "
  together[pinned]+="$(eight pinned) "
done
awk -v f="$(median "${together[free]}")" -v p="$(median "${together[pinned]}")" \
  'BEGIN {printf "eight csv conversions at once: %.3f s unpinned, %.3f s pinned = %.2fx\n", f, p, f / p}'
