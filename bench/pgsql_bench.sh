#!/usr/bin/env bash
# Times the pgsql format on a generated 1,000,000-record table against a throwaway PostgreSQL
# cluster (tests/pgsql/cluster.sh): the script (-f pgsql -o FILE) against the csv of the same
# table (with its worker threads, and without: --threads 0), and the direct load (-o postgresql://...) against psql's \copy of KORVELIN's own csv
# into the same SQL table (and against pgdbf piped into psql, when pgdbf is installed). The
# runs alternate, round after round; the figures are medians. It prints figures and never
# fails on them.
# Usage: bench/pgsql_bench.sh [BUILD_DIR] [RECORDS] [ROUNDS]
# Needs python3, psql and a PostgreSQL server (initdb, pg_ctl); the table generator is taken
# from ../shared/bench (or $KORVELIN_SHARED/bench).
set -euo pipefail

build=${1:-build-bench}
records=${2:-1000000}
rounds=${3:-5}
source "$(dirname "$0")/lib.sh"
bench_setup pgsql_bench "$build" python3 psql bc

work=$(mktemp -d)
cluster=$(mktemp -d /tmp/kvbench-XXXXXX)
cleanup() {
  bash "$source_dir/tests/pgsql/cluster.sh" stop "$cluster" || true
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"  # the server's user reads nothing here, but psql's \copy runs as us
bash "$source_dir/tests/pgsql/cluster.sh" start "$cluster"
uri="postgresql:///postgres?host=$cluster&user=postgres"

python3 "$shared/gen_dbf.py" "$records" "$work/bench.dbf"
echo "table: $records records, $(stat -c %s "$work/bench.dbf") bytes (+ memo file)"
"$korvelin" convert --quiet -f csv "$work/bench.dbf" -o "$work/k.csv"
# The SQL table \copy loads: the one the direct load makes.
"$korvelin" convert --quiet --create-only --table t -o "$uri" "$work/bench.dbf"

command_for() {
  case $1 in
    csv) cmd=("$korvelin" convert --quiet -f csv "$work/bench.dbf" -o "$work/out.csv") ;;
    csv1) cmd=("$korvelin" convert --quiet --threads 0 -f csv "$work/bench.dbf" -o "$work/out.csv") ;;
    script) cmd=("$korvelin" convert --quiet -f pgsql "$work/bench.dbf" -o "$work/out.sql") ;;
    direct) cmd=("$korvelin" convert --quiet --replace --table d -o "$uri" "$work/bench.dbf") ;;
    copy) cmd=(psql -q -X "$uri" -c "\\copy t from '$work/k.csv' csv header") ;;
    pgdbf) cmd=(sh -c "pgdbf -m '$work/bench.dbt' '$work/bench.dbf' | psql -q -X '$uri'") ;;
  esac
}
names=(csv csv1 script direct copy)
command -v pgdbf >/dev/null && names+=(pgdbf)
declare -A times
cat "$work/bench.dbf" "$work/bench.dbt" >/dev/null  # warm the page cache
for ((round = 1; round <= rounds; round++)); do
  for name in "${names[@]}"; do
    rm -f "$work"/out.*
    psql -q -X "$uri" -c "TRUNCATE t" >/dev/null
    command_for "$name"
    start=$(date +%s.%N)
    "${cmd[@]}" >/dev/null
    end=$(date +%s.%N)
    times[$name]+="$(echo "$end - $start" | bc -l) "
  done
done

median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
declare -A med
for name in "${names[@]}"; do
  med[$name]=$(median "${times[$name]}")
  printf '%-7s median %.3f s of %d runs\n' "$name" "${med[$name]}" "$rounds"
done
awk -v c="${med[csv]}" -v c1="${med[csv1]}" -v s="${med[script]}" -v d="${med[direct]}" -v p="${med[copy]}" 'BEGIN {
  printf "script / csv           = %.2f (goal 1.3)\n", s / c
  printf "script / csv, no threads = %.2f\n", s / c1
  printf "direct / psql \\copy csv = %.2f (goal 1.2)\n", d / p
}'
if [[ -n ${med[pgdbf]:-} ]]; then
  awk -v d="${med[direct]}" -v g="${med[pgdbf]}" 'BEGIN { printf "direct / pgdbf | psql  = %.2f\n", d / g }'
fi
