#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan and UBSan) and runs each for SECONDS seconds
# (default 60) on its seeds: the shared table corpus for the table fuzzer, fuzz/seeds/NAME
# where present. A crash, leak or sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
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
corpus_dir=$(cd .. && pwd)/shared/dbf-corpus
status=0
for fuzzer in build-fuzz/fuzz/*_fuzzer; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  work=$(mktemp -d)
  seeds=()
  [ -d "fuzz/seeds/$name" ] && seeds+=("fuzz/seeds/$name")
  if [ "$name" = dbf_fuzzer ] && [ -d "$corpus_dir" ]; then seeds+=("$corpus_dir"); fi
  echo "fuzzing $name for ${seconds}s"
  if ! "$fuzzer" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
      -artifact_prefix="$work/" "$work" "${seeds[@]}" >"$work/log" 2>&1; then
    tail -n 40 "$work/log"
    status=1
  else
    grep -E "^(Done|#[0-9]+ +DONE)" "$work/log" | tail -n 1 || true
  fi
  rm -rf "$work"
done
exit $status
