#!/usr/bin/env bash
# What a run costs besides its work: the start-up time and peak memory of `korvelin --version`,
# and the wall time, CPU time and peak memory of conversions of a generated 1,000,000-record
# table to prn, csv, jsonl and xlsx and of its direct load into a throwaway PostgreSQL cluster
# (tests/pgsql/cluster.sh; left out when no server is installed). The start-up time is the
# median of many runs of --version; the conversions alternate round after round, and their
# figures are medians. It prints figures and never fails on them.
# Usage: bench/startup_bench.sh [BUILD_DIR] [RECORDS] [ROUNDS]
# Needs python3, perf and GNU time; the table generator is taken from ../shared/bench (or
# $KORVELIN_SHARED/bench).
set -euo pipefail

build=${1:-build-bench}
records=${2:-1000000}
rounds=${3:-5}
source "$(dirname "$0")/lib.sh"
bench_setup startup_bench "$build" python3 perf /usr/bin/time

work=$(mktemp -d)
cluster=""
cleanup() {
  [[ -n $cluster ]] && { bash "$source_dir/tests/pgsql/cluster.sh" stop "$cluster" || true; }
  rm -rf "$work"
}
trap cleanup EXIT

version_runs=500
startup=$(perf stat -r "$version_runs" "$korvelin" --version 2>&1 >/dev/null |
  awk '/seconds time elapsed/ { print $1 * 1000 }')
version_rss=$(/usr/bin/time -f %M "$korvelin" --version 2>&1 >/dev/null)
printf '%-8s %.2f ms (mean of %d runs), peak %.1f MiB\n' --version "$startup" "$version_runs" \
  "$(bc -l <<<"$version_rss / 1024")"

python3 "$shared/gen_dbf.py" "$records" "$work/bench.dbf"
echo "table: $records records, $(stat -c %s "$work/bench.dbf") bytes (+ memo file)"
names=(prn csv jsonl xlsx)
if ls /usr/lib/postgresql/*/bin/initdb >/dev/null 2>&1; then
  cluster=$(mktemp -d /tmp/kvbench-XXXXXX)
  bash "$source_dir/tests/pgsql/cluster.sh" start "$cluster" >/dev/null
  uri="postgresql:///postgres?host=$cluster&user=postgres"
  names+=(pgsql)
else
  echo "pgsql: no PostgreSQL server installed; the direct load is left out"
fi

command_for() {
  case $1 in
    pgsql) cmd=("$korvelin" convert --quiet --replace --table t -o "$uri" "$work/bench.dbf") ;;
    *) cmd=("$korvelin" convert --quiet -f "$1" "$work/bench.dbf" -o "$work/out.$1") ;;
  esac
}
declare -A wall cpu rss
TIMEFORMAT='%3R %3U %3S'
cat "$work/bench.dbf" "$work/bench.dbt" >/dev/null  # warm the page cache
for ((round = 1; round <= rounds; round++)); do
  for name in "${names[@]}"; do
    rm -f "$work"/out.*
    command_for "$name"
    # The shell's clock to the millisecond; GNU time for the peak memory alone.
    { time /usr/bin/time -o "$work/rss" -f %M "${cmd[@]}" >/dev/null 2>&1; } 2>"$work/times"
    read -r e u s <"$work/times"
    wall[$name]+="$e "
    cpu[$name]+="$(bc -l <<<"$u + $s") "
    rss[$name]+="$(cat "$work/rss") "
  done
done

median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
for name in "${names[@]}"; do
  printf '%-8s wall %.3f s, cpu %.3f s, peak %.1f MiB (medians of %d runs)\n' "$name" \
    "$(median "${wall[$name]}")" "$(median "${cpu[$name]}")" \
    "$(bc -l <<<"$(median "${rss[$name]}") / 1024")" "$rounds"
done
