#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer with
# unsigned overflow, a 64 MiB malloc limit) and runs them. Each target NAME keeps its corpus
# in fuzz/corpus/NAME; the table targets also start from the shared table corpus and its
# flavours. A crash, leak, time-out, out-of-memory or sanitizer report fails the run.
#
#   scripts/fuzz.sh [SECONDS]             each target SECONDS (default 60) on one core, as CI
#                                         does; the corpus in the repository is not changed
#   scripts/fuzz.sh --long SECONDS [--jobs N] [--only NAME]... [--logs DIR]
#                                         each target in turn SECONDS on N cores (libFuzzer's fork
#                                         mode, carrying on past findings); new inputs are
#                                         merged into fuzz/corpus/NAME, findings kept in
#                                         DIR/NAME/ (default fuzz-logs), figures printed
#   scripts/fuzz.sh --merge [--only NAME]...
#                                         minimizes fuzz/corpus/NAME (-merge=1) over itself
#                                         and the seeds
set -euo pipefail
cd "$(dirname "$0")/.."

mode=ci seconds=60 jobs=1 logs=fuzz-logs only=()
while [ $# -gt 0 ]; do
  case "$1" in
    --long) mode=long seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --only) only+=("$2"); shift 2 ;;
    --logs) logs=$2; shift 2 ;;
    --merge) mode=merge; shift ;;
    -h | --help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    [0-9]*) seconds=$1; shift ;;
    *) echo "fuzz.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done

scripts/bootstrap.sh
# clang and its runtime libraries (libFuzzer and the sanitizers).
need_clang() {
  command -v clang++ >/dev/null 2>&1 &&
    ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a >/dev/null 2>&1
}
if ! need_clang; then
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    apt-get update -qq >&2
    apt-get install -y -qq clang libclang-rt-dev >&2
  else
    echo "fuzzing needs clang and its runtime (apt-get install clang libclang-rt-dev)" >&2
    exit 1
  fi
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DKORVELIN_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$(nproc)"

# The shared tables beside the checkout, as the tests find them (or KORVELIN_CORPUS_DIR).
shared=${KORVELIN_CORPUS_DIR:-$(cd .. && pwd)/shared/dbf-corpus}
# Targets that read tables take the shared tables as seeds.
is_table_target() {
  case "$1" in dbf_* | reader_* | table_* | differential_*) return 0 ;; esac
  return 1
}
seeds_of() {
  local name=$1
  [ -d "fuzz/seeds/$name" ] && echo "fuzz/seeds/$name"
  if is_table_target "$name" && [ -d "$shared" ]; then
    echo "$shared"
    [ -d "$shared/flavours" ] && echo "$shared/flavours"
  fi
  return 0
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
flags=(-max_len=65536 -malloc_limit_mb=64 -rss_limit_mb=2048 -timeout=25)

# The last status line of a run: executions, coverage (cov), features (ft), corpus size.
figures() {
  grep -aE '^#[0-9]+' "$1" | tail -n 1 || true
}

status=0
for fuzzer in build-fuzz/fuzz/*_fuzzer; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  if [ ${#only[@]} -gt 0 ] && [[ ! " ${only[*]} " =~ " $name " ]]; then continue; fi
  corpus=fuzz/corpus/$name
  mkdir -p "$corpus"
  mapfile -t seeds < <(seeds_of "$name")
  case "$mode" in
    ci)
      work=$(mktemp -d)
      echo "fuzzing $name for ${seconds}s"
      if ! "$fuzzer" "${flags[@]}" -max_total_time="$seconds" -artifact_prefix="$work/" \
          "$work" "$corpus" "${seeds[@]}" >"$work/log" 2>&1; then
        tail -n 40 "$work/log"
        ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* 2>/dev/null || true
        status=1
      else
        figures "$work/log"
      fi
      rm -rf "$work"
      ;;
    long)
      out=$logs/$name
      mkdir -p "$out/new" "$out/findings"
      # A copy of the target, so a rebuild during the run changes nothing under it.
      cp "$fuzzer" "$out/$name" && fuzzer=$out/$name
      echo "fuzzing $name for ${seconds}s on $jobs cores, log in $out/log"
      start=$(date +%s)
      "$fuzzer" "${flags[@]}" -max_total_time="$seconds" -fork="$jobs" -ignore_crashes=1 \
        -ignore_timeouts=1 -ignore_ooms=1 -print_final_stats=1 \
        -artifact_prefix="$out/findings/" "$out/new" "$corpus" "${seeds[@]}" \
        >"$out/log" 2>&1 || status=1
      end=$(date +%s)
      "$fuzzer" -merge=1 -max_len=65536 -malloc_limit_mb=64 -rss_limit_mb=2048 \
        "$corpus" "$out/new" >"$out/merge.log" 2>&1 || status=1
      findings=$(find "$out/findings" -type f | wc -l)
      [ "$findings" -eq 0 ] || status=1
      cpu=$(awk -v s=$((end - start)) -v j="$jobs" 'BEGIN { printf "%.2f", s * j / 3600 }')
      echo "$name: ${cpu} CPU-hours, $findings findings, $(figures "$out/log")" |
        tee "$out/summary"
      ;;
    merge)
      fresh=$(mktemp -d)
      "$fuzzer" -merge=1 -max_len=65536 -malloc_limit_mb=64 -rss_limit_mb=2048 \
        "$fresh" "$corpus" "${seeds[@]}" >"$fresh.log" 2>&1 || { tail -n 20 "$fresh.log"; status=1; }
      if [ "$status" -eq 0 ]; then
        rm -rf "$corpus" && mv "$fresh" "$corpus"
        echo "$name: $(ls "$corpus" | wc -l) inputs, $(du -sh "$corpus" | cut -f1)"
      fi
      rm -f "$fresh.log"
      ;;
  esac
done
exit $status
