#!/usr/bin/env bash
# Builds KORVELIN and starts it in this terminal. Without an argument it starts in a fresh copy
# of the sample tables that come with the project (build/samples, so the text files it writes
# stay out of the source tree); otherwise pass a directory of your own tables and any options
# (see `korvelin --help`), e.g. scripts/run.sh ~/tables
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/bootstrap.sh"
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" --target korvelin >/dev/null
if [ $# -eq 0 ]; then
  rm -rf "$root/build/samples"
  cp -r "$root/samples" "$root/build/samples"
  chmod -R u+w "$root/build/samples"
  set -- "$root/build/samples"
fi
exec "$root/build/src/korvelin" "$@"
