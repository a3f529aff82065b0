#!/usr/bin/env bash
# Break at every point: a conversation with the real korvelin binary in tmux, run once to count
# the calls that reach the user's files, then once for each call N with SIGTERM delivered at
# call N (break_at_call.so, preloaded). Each run must end with exit 255, the terminal restored
# and the table unchanged; the time from the signal to the exit is printed per call (the goal
# is 100 ms; more than 2 s counts as a hang).
# Usage: break_points.sh PATH/TO/korvelin PATH/TO/break_at_call.so [WORK-BASE]
# The runs work in WORK-BASE (default: the working directory), not the shared /tmp: the
# program lists every directory above the table, and a crowded /tmp would make thousands of
# calls of the same kind.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
KORVELIN=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
SHIM=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
SAMPLES=$(cd "$here/../../samples" && pwd)
BASE=$(cd "${3:-.}" && pwd)
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: break points skipped" >&2
  exit 77
fi
source "$here/lib.sh"
export LC_ALL=C.UTF-8
# A preloaded library ahead of the sanitizer runtime is fine here.
export ASAN_OPTIONS=${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}verify_asan_link_order=0

# await TEXT: until TEXT stands on the screen or the program has ended (false then).
await() {
  local i
  for ((i = 0; i < 200; i++)); do
    [ -s "$WORK/exit" ] && return 1
    screen_text | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  return 1
}

# One conversation: the title, the form with blank paths, the first table, the end.
converse() {
  await "HIT ESCAPE TO EXIT" && keys x && sleep 0.2 && await "HIT ESCAPE TO EXIT" &&
    keys Escape && await "Destination Path" && keys Enter Enter && await "Select DBF File" &&
    keys Enter && await "any other key" && keys Escape && await "KORVELIN has finished."
}

# run_at N: the conversation with SIGTERM at call N (0: none).
run_at() {
  rm -rf "$WORK"
  WORK=$(mktemp -d -p "$BASE" break.XXXXXX)
  mkdir -p "$WORK/data"
  cp "$SAMPLES/PARTS.DBF" "$WORK/data/" && chmod u+w "$WORK/data/PARTS.DBF"
  E2E_PREFIX="export LD_PRELOAD=$(printf %q "$SHIM") KORVELIN_BREAK_AT=$1 KORVELIN_BREAK_LOG=$(printf %q "$WORK/log");" \
    start_korvelin "$WORK/data"
  converse
}

# Until the program has ended, whatever its exit code.
wait_exit_any() {
  local i
  for ((i = 0; i < 200; i++)); do
    [ -s "$WORK/exit" ] && return 0
    sleep 0.05
  done
  fail "the program did not end"
}

logged() { sed -n "s/^$1 //p" "$WORK/log" 2>/dev/null | tail -n 1; }

scenario "a conversation without a break, counting its calls"
run_at 0
wait_exit 0
calls=$(logged calls)
[ -n "$calls" ] && [ "$calls" -gt 0 ] || fail "no calls counted"
end_scenario

slowest=0 swept=0
for ((n = 1; n <= 2 * ${calls:-0}; n++)); do
  scenario "SIGTERM at call $n ends the program with 255, the terminal restored"
  run_at "$n"
  wait_exit_any
  if screen_text | grep -qF "KORVELIN has finished."; then finished=1; else finished=0; fi
  signalled=$(logged break) ended=$(logged end)
  if [ -z "$signalled" ]; then
    # This run made fewer calls (the directories above differ from run to run): the sweep
    # is complete.
    SOCKET=${SOCKET:-none}
    end_scenario
    break
  fi
  swept=$n
  code=$(cat "$WORK/exit" 2>/dev/null)
  # A break at the last calls, as the program ends after the completion screen, finds the
  # work done: exit 0 then.
  [ "$code" = 255 ] || { [ "$code" = 0 ] && [ "$finished" = 1 ]; } ||
    fail "exit code ${code:-none}, expected 255"
  expect_terminal_restored
  cmp -s "$SAMPLES/PARTS.DBF" "$WORK/data/PARTS.DBF" || fail "the table changed"
  if [ -z "$ended" ]; then
    fail "no orderly end noted: $(tr '\n' ' ' <"$WORK/log" 2>/dev/null)"
  else
    ms=$(((ended - signalled) / 1000))
    echo "     call $n: exit $code, ${ms} ms after the signal"
    [ "$ms" -le 2000 ] || fail "the program took ${ms} ms to end"
    [ "$ms" -gt "$slowest" ] && slowest=$ms
  fi
  end_scenario
done

echo "break points: $swept calls broken at, the slowest end ${slowest} ms after its signal"
echo "$E2E_PASSED passed, $E2E_FAILURES failed"
[ "$E2E_FAILURES" -eq 0 ]
