# Helpers for driving the real korvelin binary in tmux (80 x 25), one scenario at a time.
# Each scenario gets its own directory ($WORK) and its own tmux server.

E2E_FAILURES=0
E2E_PASSED=0

fail() {
  echo "  FAIL: $*" >&2
  SCENARIO_OK=0
}

# start_korvelin DIR ARGS...: runs korvelin ARGS in DIR; its exit code lands in $WORK/exit.
start_korvelin() {
  local dir=$1
  shift
  SOCKET="korvelin-e2e-$$-$RANDOM"
  local command
  # E2E_PREFIX: shell words run first, such as a file-size limit.
  command="cd $(printf %q "$dir") && (${E2E_PREFIX:-} exec $(printf '%q ' "$KORVELIN" "$@")); echo \$? > $(printf %q "$WORK/exit"); stty -a > $(printf %q "$WORK/stty") 2>&1; sleep 600"
  # E2E_COLUMNS, E2E_ROWS: another terminal size than 80 x 25.
  tmux -L "$SOCKET" -f /dev/null new-session -d -x "${E2E_COLUMNS:-80}" -y "${E2E_ROWS:-25}" -s e2e \
    "env TERM=xterm-256color bash -c $(printf %q "$command")"
}

# The process id of the running korvelin (the pane's shell runs it in a subshell that execs it).
korvelin_pid() {
  local pane
  pane=$(tmux -L "$SOCKET" list-panes -t e2e -F '#{pane_pid}')
  pgrep -P "$pane" | head -n 1
}

screen_text() { tmux -L "$SOCKET" capture-pane -p -t e2e; }

keys() { tmux -L "$SOCKET" send-keys -t e2e "$@"; }

# wait_for TEXT [SECONDS]: until TEXT stands on the screen.
wait_for() {
  local text=$1 limit=${2:-10} i
  for ((i = 0; i < limit * 20; i++)); do
    if screen_text | grep -qF -- "$text"; then return 0; fi
    sleep 0.05
  done
  fail "'$text' did not appear; the screen was:"
  screen_text | sed 's/^/    | /' >&2
  return 1
}

# expect_row ROW TEXT: screen row ROW (1-based) contains TEXT.
expect_row() {
  local line
  line=$(screen_text | sed -n "${1}p")
  [[ "$line" == *"$2"* ]] || fail "row $1 is '$line', expected it to contain '$2'"
}

# expect_at ROW COLUMN TEXT: TEXT stands on the screen from (ROW, COLUMN), both 1-based.
expect_at() {
  local line
  line=$(screen_text | sed -n "${1}p")
  [ "${line:$(($2 - 1)):${#3}}" = "$3" ] || fail "row $1 is '$line', expected '$3' at column $2"
}

# wait_exit CODE: the program ended with CODE.
wait_exit() {
  local i
  for ((i = 0; i < 200; i++)); do
    [ -s "$WORK/exit" ] && break
    sleep 0.05
  done
  local code
  code=$(cat "$WORK/exit" 2>/dev/null || echo none)
  [ "$code" = "$1" ] || fail "exit code $code, expected $1"
}

# The terminal is back in its normal mode after the program: echo and line editing on.
expect_terminal_restored() {
  local i
  for ((i = 0; i < 100; i++)); do
    [ -s "$WORK/stty" ] && break
    sleep 0.05
  done
  grep -qE '(^| )icanon( |$)' "$WORK/stty" && grep -qE '(^| )echo( |$)' "$WORK/stty" ||
    fail "the terminal was left in raw mode: $(tr '\n' ' ' < "$WORK/stty" 2>/dev/null | cut -c1-200)"
}

expect_same_file() {
  cmp -s "$1" "$2" || fail "$1 differs from $2"
}

scenario() {
  SCENARIO_NAME=$1
  SCENARIO_OK=1
  WORK=$(mktemp -d)
}

end_scenario() {
  tmux -L "$SOCKET" kill-server 2>/dev/null || true
  if [ "$SCENARIO_OK" = 1 ]; then
    E2E_PASSED=$((E2E_PASSED + 1))
    echo "ok   $SCENARIO_NAME"
  else
    E2E_FAILURES=$((E2E_FAILURES + 1))
    echo "FAIL $SCENARIO_NAME"
  fi
  rm -rf "$WORK"
}
