#!/usr/bin/env bash
# End-to-end conversations with the real korvelin binary in tmux (80 x 25): the screens a user
# sees, the files written and the exit codes. Usage: run_e2e.sh PATH/TO/korvelin
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
KORVELIN=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
SAMPLES=$(cd "$here/../../samples" && pwd)
EXPECTED=$here/expected
CORPUS=$(cd "$here/../../.." && pwd)/shared/dbf-corpus
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: end-to-end tests skipped" >&2
  exit 77
fi
source "$here/lib.sh"
export LC_ALL=C.UTF-8

tables_in() {  # tables_in DIR NAME...: copies sample tables into DIR
  local dir=$1
  shift
  mkdir -p "$dir"
  for name in "$@"; do cp "$SAMPLES/$name.DBF" "$dir/"; done
  chmod u+w "$dir"/*
}

through_title() {
  wait_for "HIT ESCAPE TO EXIT" && keys x && sleep 0.2 && wait_for "HIT ESCAPE TO EXIT" &&
    keys Escape && wait_for "Destination Path"
}

choose_first_table() {
  wait_for "Select DBF File" && keys Enter
}

le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }

# corpus_or NAME PATH STAND-IN...: copies a table of the shared corpus to PATH, or, in a clone
# without the corpus, writes PATH with the command STAND-IN.
corpus_or() {
  local name=$1 path=$2
  shift 2
  mkdir -p "$(dirname "$path")"
  if [ -f "$CORPUS/$name" ]; then
    cp "$CORPUS/$name" "$path" && chmod u+w "$path"
  else
    "$@" "$path"
  fi
}

not_a_table() { printf 'This file is no dBASE table, only text.\r\n' > "$1"; }

# A table of 10,000 records with one character field of 200 digits: 2 MB of text to write,
# more than the output file's buffer holds.
large_table() {
  local n=10000
  {
    printf '\x03\x7e\x0c\x14' && printf "$(le32 $n)" && printf '\x41\x00\xc9\x00' && head -c 20 /dev/zero
    printf 'TEXT' && head -c 7 /dev/zero && printf 'C' && head -c 4 /dev/zero
    printf '\xc8\x00' && head -c 14 /dev/zero && printf '\r'
    yes " $(printf '%0200d' 0)" | tr -d '\n' | head -c $((201 * n))
    printf '\x1a'
  } > "$1"
}

# A table of N small records without memo fields (N as the second argument): one character
# field of 8 and one numeric of 3, 12 bytes a record, long work to export.
small_records_table() {
  local n=$2
  mkdir -p "$(dirname "$1")"
  {
    printf '\x03\x7e\x0c\x14' && printf "$(le32 "$n")" && printf '\x61\x00\x0c\x00' && head -c 20 /dev/zero
    printf 'ID' && head -c 9 /dev/zero && printf 'C' && head -c 4 /dev/zero && printf '\x08' && head -c 15 /dev/zero
    printf 'N' && head -c 10 /dev/zero && printf 'N' && head -c 4 /dev/zero && printf '\x03' && head -c 15 /dev/zero
    printf '\r'
    yes ' R1234567 42' | tr -d '\n' | head -c $((12 * n))
  } > "$1"
}

# The export of a table this long lasts a while in any build: what the screen shows meanwhile
# and what a signal does then can be watched.
LONG_EXPORT_RECORDS=8000000

scenario "the title and path screens stand where they belong, in their colours"
tables_in "$WORK/data" PARTS
start_korvelin "$WORK/data"
if wait_for "HIT ESCAPE TO EXIT"; then
  [ -z "$(screen_text | sed -n 1p | tr -d ' ')" ] || fail "row 1 is not blank"
  expect_at 2 1 "╔═" && expect_at 2 78 "═╗" && expect_at 25 1 "╚" && expect_at 25 79 "╝"
  expect_at 12 1 "║" && expect_at 12 79 "║"
  while IFS='|' read -r row column text; do
    expect_at "$row" "$column" "$text"
  done <<'TEXTS'
3|33|--  KORVELIN --
4|8|This program converts *.DBF files to ASCII *.PRN files, suitable
5|9|for loading into a spreadsheet, a word processor, or for other
6|8|purposes.  Each field of each record of a DBF file, (except memo
7|7|fields), is written to disk, separated by spaces; each record ends
8|7|with a CR/LF combination.
10|9|To use, invoke the program; on the first screen, enter the path
11|9|to the DBF file you want to convert (the default is the current
12|10|drive and directory).  Unless otherwise specified, the output
13|12|PRN file will be written to the same drive and directory.
14|6|You will then be presented with a list of DBF files in the specified
15|7|path;  merely select one with the moving bar, and <enter>.  That's
16|7|all there is to it.
20|7|(Note:  If you intend to write the converted file on a floppy drive,
21|8|insert a disk in the drive at this point)
24|31|HIT ESCAPE TO EXIT
TEXTS
fi
keys Escape && wait_for "Destination Path" && expect_at 4 37 "KORVELIN" &&
  expect_at 5 30 "DBF FILE DUMP UTILITY" && expect_at 8 30 "Source Path" &&
  expect_at 14 28 "Destination Path" && expect_at 2 80 "╗" && keys Enter Enter &&
  choose_first_table && wait_for "any other key"
# Interior 06h shows brown (ANSI 33), the frame 07h light grey (37).
tmux -L "$SOCKET" capture-pane -e -p -t e2e | sed -n 6p | grep -qF $'\e[33m          KORVELIN has finished reformatting' ||
  fail "the completion text is not brown on black"
tmux -L "$SOCKET" capture-pane -e -p -t e2e | sed -n 2p | grep -qF $'\e[37m' || fail "the frame is not light grey"
keys Escape && wait_for "KORVELIN has finished."
wait_exit 0
end_scenario

scenario "blank paths convert the table beside it and Esc ends with the closing screen"
tables_in "$WORK/data" CUSTOMER
start_korvelin "$WORK/data"
through_title && expect_row 10 "            " && keys Enter Enter && choose_first_table &&
  wait_for "KORVELIN has finished reformatting the file you asked for." && keys Escape &&
  wait_for "KORVELIN has finished."
wait_exit 0
expect_terminal_restored
expect_same_file "$WORK/data/CUSTOMER.PRN" "$EXPECTED/CUSTOMER.PRN"
screen_text | grep -qF "KORVELIN has finished." || fail "closing screen not left on the terminal"
end_scenario

scenario "paths typed in lower case are completed and a second cycle keeps them"
tables_in "$WORK/root/data" CUSTOMER PARTS
mkdir -p "$WORK/root/out"
start_korvelin "$WORK/root" --drive "C=$WORK/root"
through_title && keys -l "c:\\data" && keys Enter && keys -l "c:out" && keys Enter &&
  choose_first_table && wait_for "any other key" && keys x && wait_for "Destination Path" &&
  expect_row 10 "C:\\DATA\\" && expect_row 16 "C:\\OUT\\" && keys Enter Enter &&
  wait_for "Select DBF File" && keys Down Enter && wait_for "any other key" && keys Escape &&
  wait_for "KORVELIN has finished."
wait_exit 0
expect_same_file "$WORK/root/out/CUSTOMER.PRN" "$EXPECTED/CUSTOMER.PRN"
expect_same_file "$WORK/root/out/PARTS.PRN" "$EXPECTED/PARTS.PRN"
end_scenario

scenario "a destination on another drive"
tables_in "$WORK/c" PARTS
mkdir -p "$WORK/d/reports"
start_korvelin "$WORK/c" --drive "C=$WORK/c" --drive "D=$WORK/d"
through_title && keys Enter && keys -l "d:\\reports" && keys Enter && choose_first_table &&
  wait_for "any other key" && keys Escape && wait_for "KORVELIN has finished."
wait_exit 0
expect_same_file "$WORK/d/reports/PARTS.PRN" "$EXPECTED/PARTS.PRN"
end_scenario

scenario "invalid source and destination wait for Esc and bring the form back"
tables_in "$WORK/data" PARTS
start_korvelin "$WORK/data" --drive "C=$WORK/data"
through_title && keys -l "\\nowhere" && keys Enter && keys -l "\\missing" && keys Enter &&
  wait_for "Invalid Path for Source File" && expect_at 13 14 "Invalid Path for Source File" &&
  keys x && sleep 0.2 && wait_for "Invalid Path for Source File" && keys Escape &&
  wait_for "Invalid Path for Destination File" && keys Escape && wait_for "Destination Path" &&
  expect_row 10 "\\NOWHERE\\" && keys C-y && keys Enter && keys C-y && keys Enter &&
  choose_first_table && wait_for "any other key" && keys Escape && wait_for "KORVELIN has finished."
wait_exit 0
expect_same_file "$WORK/data/PARTS.PRN" "$EXPECTED/PARTS.PRN"
end_scenario

scenario "Esc in the form ends with Program Aborted and exit code 0"
tables_in "$WORK/data" PARTS
start_korvelin "$WORK/data"
through_title && keys Escape && wait_for "Program Aborted"
wait_exit 0
screen_text | grep -qF "KORVELIN ERROR MESSAGE DISPLAY" || fail "status display not left on the terminal"
end_scenario

scenario "an empty directory shows No Files, then File Not Found"
mkdir -p "$WORK/empty"
start_korvelin "$WORK/empty"
through_title && keys Enter Enter && wait_for "No Files" && wait_for "Press <Esc>" && keys x &&
  sleep 0.2 && wait_for "No Files" && keys Escape && wait_for "File Not Found"
wait_exit 0
end_scenario

scenario "Esc in the list ends with File Not Found"
tables_in "$WORK/data" CUSTOMER PARTS
start_korvelin "$WORK/data"
through_title && keys Enter Enter && wait_for "CUSTOMER.DBF" && wait_for "PARTS.DBF" &&
  keys Escape && wait_for "File Not Found"
wait_exit 0
[ -e "$WORK/data/CUSTOMER.PRN" ] && fail "an output file was written"
end_scenario

scenario "a table with no records gives an empty output file"
tables_in "$WORK/data" EMPTY
start_korvelin "$WORK/data"
through_title && keys Enter Enter && choose_first_table && wait_for "any other key" &&
  keys Escape && wait_for "KORVELIN has finished."
wait_exit 0
[ -f "$WORK/data/EMPTY.PRN" ] && [ ! -s "$WORK/data/EMPTY.PRN" ] || fail "EMPTY.PRN is not an empty file"
end_scenario

scenario "a table with memo fields shows Memo field while working"
tables_in "$WORK/data" ORDERS
start_korvelin "$WORK/data"
through_title && keys Enter Enter && choose_first_table && wait_for "any other key" &&
  keys Escape && wait_for "KORVELIN has finished."
wait_exit 0
expect_same_file "$WORK/data/ORDERS.PRN" "$EXPECTED/ORDERS.PRN"
end_scenario

scenario "a bad table ends with the error report and its number"
corpus_or lazarus-src-2.2__SalesCustomer.dbf "$WORK/data/SALES.DBF" not_a_table
start_korvelin "$WORK/data"
through_title && keys Enter Enter && choose_first_table && wait_for "Program halted." &&
  wait_for "Error # 210 (Not a dBASE data file)" && wait_for "SALES.DBF is not a dBASE database."
wait_exit 210
end_scenario

scenario "a table cut short halts with 213 and keeps exactly the lines of the records read"
# 20,000 records of 27 bytes, the file ending inside record 14,001: more text before the cut
# than the output's buffer holds.
{
  printf '\x03\x7e\x01\x01' && printf "$(le32 20000)" && printf '\x61\x00\x1b\x00' && head -c 20 /dev/zero
  printf 'ID' && head -c 9 /dev/zero && printf 'N' && head -c 4 /dev/zero && printf '\x06' && head -c 15 /dev/zero
  printf 'NAME' && head -c 7 /dev/zero && printf 'C' && head -c 4 /dev/zero && printf '\x14' && head -c 15 /dev/zero
  printf '\r'
  awk 'BEGIN { for (i = 1; i <= 20000; i++) printf " %6d%-20s", i, "name " i }'
} | head -c $((97 + 27 * 14000 + 10)) > "$WORK/CUT.DBF"
awk 'BEGIN { for (i = 1; i <= 14000; i++) printf " %6d %-20s \r\n", i, "name " i }' > "$WORK/lines"
start_korvelin "$WORK"
through_title && keys Enter Enter && choose_first_table &&
  wait_for "Error # 213 (End of file found unexpectedly)" && wait_for "[GetDbfRecord]"
wait_exit 213
expect_terminal_restored
[ "$(wc -l < "$WORK/CUT.PRN")" = 14000 ] || fail "CUT.PRN has $(wc -l < "$WORK/CUT.PRN") lines, not 14000"
cmp -s "$WORK/lines" "$WORK/CUT.PRN" ||
  fail "CUT.PRN is not the lines of the records read: $(cmp "$WORK/lines" "$WORK/CUT.PRN" 2>&1)"
# The report stays where it was written, below the notice on row 2: the screen has room to
# spare for the prompt, so no row moved up.
expect_row 2 "Working . . ." && expect_row 4 "Program halted."
end_scenario

scenario "a write failure shows Disk Write Error and waits for Esc"
corpus_or libmagics++-data__ne_10m_populated_places_simple.dbf "$WORK/data/PLACES.DBF" large_table
E2E_PREFIX="ulimit -f 64;" start_korvelin "$WORK/data"
through_title && keys Enter Enter && choose_first_table && wait_for "Disk Write Error" 30 &&
  keys x && sleep 0.2 && wait_for "Disk Write Error" && keys Escape
wait_exit 0
end_scenario

scenario "a small table on a full disk fails when its last bytes are written, not silently"
tables_in "$WORK/data" PARTS
E2E_PREFIX="ulimit -f 0;" start_korvelin "$WORK/data"
through_title && keys Enter Enter && choose_first_table && wait_for "Disk Write Error" &&
  keys Escape
wait_exit 0
end_scenario

scenario "a 60-character path has no room for its backslash and is refused, not checked as another directory"
filled='ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH'
mkdir -p "$WORK/c/$filled/ABC" "$WORK/c/$filled/AB"
tables_in "$WORK/c/$filled/AB" PARTS
# Without the check the cut path "...\AB" passes and "...\ABC*.DBF" lists this table.
cp "$SAMPLES/PARTS.DBF" "$WORK/c/$filled/ABCPARTS.DBF" && chmod u+w "$WORK/c/$filled"/*.DBF
start_korvelin "$WORK/c" --drive "C=$WORK/c"
# Each text fills its field (60 characters), so the form moves on by itself.
through_title && keys -l 'C:\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABC' &&
  keys -l 'C:\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABC' &&
  wait_for "Invalid Path for Source File" && keys Escape &&
  wait_for "Invalid Path for Destination File" && keys Escape && wait_for "Destination Path" &&
  keys C-y && keys -l 'C:\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\AB' && keys Enter &&
  keys C-y && keys -l 'C:\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\AB' && keys Enter &&
  wait_for "Select DBF File" && keys End && sleep 0.2 && keys Enter && wait_for "any other key" &&
  keys Escape && wait_for "KORVELIN has finished."
wait_exit 0
expect_same_file "$WORK/c/$filled/AB/PARTS.PRN" "$EXPECTED/PARTS.PRN"
[ -z "$(find "$WORK/c" -iname '*.prn' ! -path "*/AB/PARTS.PRN")" ] ||
  fail "output written elsewhere: $(find "$WORK/c" -iname '*.prn')"
end_scenario

scenario "a destination of 60 characters without a drive is accepted, shown whole and written into"
deep='ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCD'
mkdir -p "$WORK/c/$deep"
tables_in "$WORK/c" CUSTOMER PARTS
start_korvelin "$WORK/c" --drive "C=$WORK/c"
# 59 characters, completed with their backslash; in the second cycle all 60 typed, which fill
# the field and end the form by themselves.
through_title && keys Enter && keys -l '\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCD' &&
  keys Enter && choose_first_table && wait_for "any other key" && keys x &&
  wait_for "Destination Path" && expect_at 10 13 'C:\ ' &&
  expect_at 16 13 '\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCD\ ' &&
  keys Enter C-y && keys -l '\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCD\' &&
  wait_for "Select DBF File" && keys Down Enter && wait_for "any other key" && keys Escape &&
  wait_for "KORVELIN has finished."
wait_exit 0
expect_same_file "$WORK/c/$deep/CUSTOMER.PRN" "$EXPECTED/CUSTOMER.PRN"
expect_same_file "$WORK/c/$deep/PARTS.PRN" "$EXPECTED/PARTS.PRN"
[ -z "$(find "$WORK/c" -iname '*.prn' ! -path "*/$deep/*")" ] ||
  fail "output written elsewhere: $(find "$WORK/c" -iname '*.prn')"
end_scenario

scenario "started in a directory whose DOS form is long, blank paths still work"
deep="$WORK/a-rather-long-directory-name/with-more-levels-below/and-yet-another-level/tables"
tables_in "$deep" PARTS
start_korvelin "$deep"
through_title && keys Enter Enter && choose_first_table && wait_for "any other key" &&
  keys Escape && wait_for "KORVELIN has finished."
wait_exit 0
expect_same_file "$deep/PARTS.PRN" "$EXPECTED/PARTS.PRN"
end_scenario

scenario "a terminal smaller than 80 x 25 asks to be enlarged, then shows the program"
tables_in "$WORK/data" PARTS
E2E_COLUMNS=60 E2E_ROWS=20 start_korvelin "$WORK/data"
tmux -L "$SOCKET" set-option -g window-size manual
wait_for "Please enlarge the terminal to 80 x 25."
tmux -L "$SOCKET" resize-window -t e2e -x 80 -y 25
wait_for "HIT ESCAPE TO EXIT" && keys Escape && wait_for "Destination Path" && keys Escape &&
  wait_for "Program Aborted"
wait_exit 0
end_scenario

scenario "NO_COLOR shows the screens without colours"
tables_in "$WORK/data" PARTS
E2E_PREFIX="export NO_COLOR=1;" start_korvelin "$WORK/data"
through_title && keys Enter Enter && choose_first_table && wait_for "any other key" &&
  ! tmux -L "$SOCKET" capture-pane -e -p -t e2e | grep -qE $'\e\\[(3[0-7]|4[0-7]|38;5)' ||
  fail "colours were sent with NO_COLOR set"
keys Escape && wait_for "KORVELIN has finished."
wait_exit 0
end_scenario

scenario "SIGTERM on the path form writes ^C and ends with 255"
tables_in "$WORK/data" PARTS
start_korvelin "$WORK/data"
if through_title; then
  kill -TERM "$(korvelin_pid)"
  wait_for "^C"
fi
wait_exit 255
expect_terminal_restored
end_scenario

scenario "a long export without memo fields shows Working . . . while it works"
small_records_table "$WORK/data/BIG.DBF" "$LONG_EXPORT_RECORDS"
start_korvelin "$WORK/data"
if through_title && keys Enter Enter && choose_first_table; then
  # Seen while the records are still being written: the program reads no keys meanwhile.
  wait_for "Working . . ." 60 && ! screen_text | grep -qF "any other key" ||
    fail "Working . . . was not shown during the export"
  wait_for "any other key" 600 && keys Escape
fi
wait_exit 0
[ "$(stat -c %s "$WORK/data/BIG.PRN" 2>/dev/null)" = $((16 * LONG_EXPORT_RECORDS)) ] ||
  fail "BIG.PRN is not the whole export"
end_scenario

for signal in TERM HUP; do
  scenario "SIG$signal during a long export ends it with ^C and 255, the terminal restored"
  small_records_table "$WORK/data/BIG.DBF" "$LONG_EXPORT_RECORDS"
  start_korvelin "$WORK/data"
  if through_title && keys Enter Enter && choose_first_table && wait_for "Working . . ." 60; then
    kill -"$signal" "$(korvelin_pid)"
    wait_for "^C" 60
  fi
  wait_exit 255
  expect_terminal_restored
  size=$(stat -c %s "$WORK/data/BIG.PRN" 2>/dev/null || echo 0)
  [ "$size" -lt $((16 * LONG_EXPORT_RECORDS)) ] || fail "the export ran to its end ($size bytes)"
  screen_text | grep -qF "^C" || fail "^C not left on the terminal"
  end_scenario
done

scenario "the last screen stays in its colours where it stood, with room for the prompt below"
tables_in "$WORK/data" PARTS
start_korvelin "$WORK/data"
through_title && keys Enter Enter && choose_first_table && wait_for "any other key" &&
  keys Escape && wait_for "KORVELIN has finished."
wait_exit 0
expect_terminal_restored
# Row 1 of the screen is blank, rows 2 to 25 the closing screen: printed again without row
# 1, the closing screen fills rows 1 to 24 and leaves row 25 for the prompt, nothing scrolled.
expect_at 1 1 "╔═" && expect_at 24 1 "╚═" && expect_row 11 "KORVELIN has finished."
[ -z "$(screen_text | sed -n 25p | tr -d ' ')" ] || fail "row 25 is not left for the prompt"
[ "$(tmux -L "$SOCKET" display -p -t e2e '#{history_size}')" = 0 ] ||
  fail "the screen scrolled when it was printed again"
# The interior of the closing screen is brown (colour 6: yellow in ANSI order), its frame grey.
tmux -L "$SOCKET" capture-pane -p -e -t e2e | sed -n 11p | grep -qF $'\e[33m' ||
  fail "the closing screen lost its colours: $(tmux -L "$SOCKET" capture-pane -p -e -t e2e | sed -n 11p | cat -v)"
end_scenario

scenario "in a terminal taller than 25 rows the last screen keeps its rows after the end"
tables_in "$WORK/data" PARTS
E2E_ROWS=30 start_korvelin "$WORK/data"
through_title && keys Enter Enter && choose_first_table && wait_for "any other key" &&
  keys Escape && wait_for "KORVELIN has finished."
wait_exit 0
expect_terminal_restored
# With room below for the prompt, nothing is left out: row 1 blank, the closing screen on
# rows 2 to 25 as it stood while the program ran.
[ -z "$(screen_text | sed -n 1p | tr -d ' ')" ] || fail "row 1 is not blank: $(screen_text | sed -n 1p)"
expect_at 2 1 "╔═" && expect_row 12 "KORVELIN has finished." && expect_at 25 1 "╚═"
[ "$(tmux -L "$SOCKET" display -p -t e2e '#{history_size}')" = 0 ] ||
  fail "the screen scrolled when it was printed again"
end_scenario

scenario "a fatal signal restores the terminal and leaves the last screen in view"
tables_in "$WORK/data" PARTS
start_korvelin "$WORK/data"
if through_title; then
  kill -SEGV "$(korvelin_pid)"
  wait_exit 139
  expect_terminal_restored
  wait_for "Destination Path"
fi
end_scenario

# The data-entry toolkit on its own: a form of typed fields from the test tools.
ENTRY_FORM=$(dirname "$KORVELIN")/../tests/entry_form
if [ -x "$ENTRY_FORM" ]; then
  scenario "a form of typed fields answers editing keys in a real terminal"
  SAVED_KORVELIN=$KORVELIN
  KORVELIN=$ENTRY_FORM
  start_korvelin "$WORK"
  if wait_for "Entry form"; then
    keys -l "Hello" && keys Home Delete End BSpace Down Down Down && keys C-y && keys -l "42" &&
      keys Enter Insert && keys -l "9" && keys Up Up C-u Escape
    wait_for "ReadExitCode 2   LastKey 27" &&
      wait_for "name [elloovelac                    ]" && wait_for "age 36  points 42"
  fi
  KORVELIN=$SAVED_KORVELIN
  end_scenario
fi

# The file picker on its own, from the test tools: real tables, sorted, moved through.
PICK_FILE=$(dirname "$KORVELIN")/../tests/pick_file_demo
if [ -x "$PICK_FILE" ]; then
  scenario "the file picker lists real tables sorted and returns the chosen path"
  for name in PAPA OSCAR NOVEMBER MIKE LIMA KILO JULIET INDIA HOTEL GOLF FOXTROT ECHO DELTA \
      CHARLIE BRAVO BETA ALPHA; do
    cp "$SAMPLES/PARTS.DBF" "$WORK/$name.DBF"
  done
  chmod u+w "$WORK"/*.DBF
  SAVED_KORVELIN=$KORVELIN
  KORVELIN=$PICK_FILE
  start_korvelin "$WORK" "$WORK"
  if wait_for "Select DBF File"; then
    expect_at 10 30 "╔══Select DBF File══╗" && expect_at 11 31 " ALPHA.DBF " &&
      expect_at 12 31 " BETA.DBF " && expect_at 14 31 " CHARLIE.DBF " && expect_at 24 49 "↓╝"
    # Keys one at a time: a letter search drops keys typed ahead of its end.
    for key in b b PageDown End Home Down Up Down Enter; do keys "$key" && sleep 0.2; done
    wait_for "C:\BETA.DBF"
  fi
  KORVELIN=$SAVED_KORVELIN
  end_scenario
fi

scenario "a heap too small for the table: the 217 report, exit 217, the terminal restored"
# One record of six 250-character fields: 1501 bytes, more than --heap 1024 has.
{
  printf '\x03\x7c\x01\x01' && printf "$(le32 1)" && printf '\xe1\x00\xdd\x05' && head -c 20 /dev/zero
  for i in 0 1 2 3 4 5; do
    printf "F$i" && head -c 9 /dev/zero && printf 'C' && head -c 4 /dev/zero && printf '\xfa' &&
      head -c 15 /dev/zero
  done
  printf '\r ' && head -c 1500 /dev/zero | tr '\0' X && printf '\x1a'
} > "$WORK/WIDE.DBF"
start_korvelin "$WORK" --heap 1024
through_title && keys Enter Enter && choose_first_table && wait_for "Error # 217"
wait_exit 217
expect_terminal_restored
screen_text | grep -qF "Not enough memory to open" || fail "the 217 report has no context"
end_scenario

scenario "without a terminal the program points to the batch command"
out=$("$KORVELIN" </dev/null 2>&1)
code=$?
[ "$code" -ne 0 ] || fail "exit code 0 without a terminal"
[[ "$out" == *"korvelin convert"* ]] || fail "message does not point to the batch command: $out"
SOCKET=none
end_scenario

echo "$E2E_PASSED passed, $E2E_FAILURES failed"
[ "$E2E_FAILURES" -eq 0 ]
