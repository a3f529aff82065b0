#!/usr/bin/env bash
# The format check of CI: clang-format --dry-run -Werror over the C++ files this branch
# changed against its merge base with main, on the lines it changed there. Files and lines
# nobody touched are left as they are, so others' code never fails it.
# KORVELIN_FORMAT_BASE names another branch or commit to compare with.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh --format

base_ref=${KORVELIN_FORMAT_BASE:-}
if [ -z "$base_ref" ]; then
  for candidate in main origin/main; do
    if git rev-parse --verify -q "$candidate^{commit}" >/dev/null; then
      base_ref=$candidate
      break
    fi
  done
fi
if [ -z "$base_ref" ]; then
  echo "format check: no main branch to compare with; nothing checked" >&2
  exit 0
fi
base=$(git merge-base HEAD "$base_ref")

status=0
checked=0
while IFS= read -r file; do
  [ -f "$file" ] || continue
  # The changed lines as --lines=FIRST:LAST, from the hunk headers "@@ -a,b +c,d @@".
  ranges=()
  while IFS= read -r hunk; do
    start=${hunk%%,*}
    count=1
    [ "$start" != "$hunk" ] && count=${hunk#*,}
    [ "$count" -eq 0 ] && continue
    ranges+=("--lines=$start:$((start + count - 1))")
  done < <(git diff -U0 --no-color "$base" -- "$file" | sed -n 's/^@@ -[0-9,]* +\([0-9,]*\) @@.*/\1/p')
  [ ${#ranges[@]} -eq 0 ] && continue
  checked=$((checked + 1))
  clang-format --dry-run -Werror "${ranges[@]}" "$file" || status=1
done < <(git diff --name-only --diff-filter=AMR "$base" -- '*.cpp' '*.h')

if [ "$status" -ne 0 ]; then
  echo "format check: run clang-format on the lines above (git clang-format $base does it)" >&2
else
  echo "format check: $checked changed file(s) formatted"
fi
exit "$status"
