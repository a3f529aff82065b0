#!/usr/bin/env bash
# Builds KORVELIN and starts it in this terminal. Without an argument it starts in the
# folder of sample tables that comes with the project; otherwise pass a directory of your own
# tables and any options (see `korvelin --help`), e.g. scripts/run.sh ~/tables
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/bootstrap.sh"
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" --target korvelin >/dev/null
if [ $# -eq 0 ]; then
  set -- "$root/samples"
fi
exec "$root/build/src/korvelin" "$@"
