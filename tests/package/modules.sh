#!/usr/bin/env bash
# The workbook writer, the PostgreSQL client and the archive reader are modules the real program
# loads only when a run needs them: a text conversion of a table loads none of their libraries;
# an archive given goes through the archive module; -f xlsx goes through the xlsx module
# found beside the program (in a build tree and in a relocated install alike); a module that is
# missing or broken fails the table with exit status 1 and says why; a module in the current
# directory or on LD_LIBRARY_PATH is never taken for the program's.
# Usage: modules.sh KORVELIN MODULE_DIR SOURCE_DIR
set -uo pipefail
program=$(realpath "$1") modules=$(realpath "$2") source=$(realpath "$3")
table=$source/samples/CUSTOMER.DBF
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The shared libraries a run opens, as the dynamic loader tells them.
opened() { LD_DEBUG=files "$@" 2>&1 >/dev/null | sed -n 's/.*file=\([^ ]*\) \[0\];  needed by.*/\1/p'; }

heavy='libxlsxwriter|libpq|libarchive|libxml2|libicu'
libraries=$(opened "$program" convert -q "$table" -f csv -o "$scratch/c.csv")
grep -qE "$heavy" <<<"$libraries" && fail "a csv run loads $(grep -E "$heavy" <<<"$libraries")"
tar -cf "$scratch/tables.tar" -C "$(dirname "$table")" "$(basename "$table")"
libraries=$(opened "$program" convert -q "$scratch/tables.tar" -f csv -o "$scratch/from-tar.csv")
grep -q libarchive <<<"$libraries" || fail "an archive run does not load libarchive"
grep -qE 'libxlsxwriter|libpq' <<<"$libraries" && fail "an archive run loads $(grep -E 'libxlsxwriter|libpq' <<<"$libraries")"
cmp -s "$scratch/c.csv" "$scratch/from-tar.csv" ||
  fail "the table read through the archive module converts to other text"
libraries=$(opened "$program" convert -q "$table" -f xlsx -o "$scratch/c.xlsx")
grep -q libxlsxwriter <<<"$libraries" || fail "an xlsx run does not load libxlsxwriter"
grep -q libpq <<<"$libraries" && fail "an xlsx run loads libpq"
unzip -l "$scratch/c.xlsx" 2>/dev/null | grep -q 'xl/worksheets/sheet1.xml' ||
  fail "the workbook written through the module has no sheet"

# A relocated install: the program in PREFIX/bin, its modules where the layout puts them.
relative=$(realpath --relative-to="$(dirname "$program")" "$modules")
install=$scratch/prefix/bin
mkdir -p "$install" "$install/$relative"
cp "$program" "$install/korvelin"
run() { (cd "$scratch" && "$install/korvelin" convert -q "$table" "$@" 2>&1); }

# None installed, though the current directory and LD_LIBRARY_PATH hold one.
cp "$modules/xlsx.so" "$scratch/xlsx.so"
shown=$(LD_LIBRARY_PATH=$scratch run -f xlsx -o "$scratch/none.xlsx")
status=$?
[ "$status" -eq 1 ] || fail "without its module, -f xlsx exits $status"
[[ $shown == *"the xlsx module is not installed (no xlsx.so in "* ]] || fail "without its module: '$shown'"
[ -e "$scratch/none.xlsx" ] && fail "a workbook was written without the module"
shown=$(run -o postgresql://localhost:1/none)
[[ $? -eq 1 && $shown == *"the pgsql module is not installed"* ]] ||
  fail "without its module, a load into a server: '$shown'"
shown=$(cd "$scratch" && "$install/korvelin" convert -q tables.tar -o "$scratch/none-tar.csv" 2>&1)
[[ $? -eq 1 && $shown == *"tables.tar: "*"the archive module is not installed (no archive.so in "* ]] ||
  fail "without its module, an archive: '$shown'"
[ -e "$scratch/none-tar.csv" ] && fail "an output was written without the archive module"

# A broken module: what the dynamic loader said.
echo "not a module" >"$install/$relative/xlsx.so"
shown=$(run -f xlsx -o "$scratch/broken.xlsx")
status=$?
[ "$status" -eq 1 ] || fail "with a broken module, -f xlsx exits $status"
[[ $shown == *"cannot load the xlsx module: $(realpath "$install/$relative")/xlsx.so: "* ]] ||
  fail "with a broken module: '$shown'"

cp "$modules/xlsx.so" "$install/$relative/xlsx.so"
run -f xlsx -o "$scratch/relocated.xlsx" >/dev/null || fail "the relocated install cannot write a workbook"
cmp -s <(unzip -p "$scratch/c.xlsx" xl/worksheets/sheet1.xml) \
  <(unzip -p "$scratch/relocated.xlsx" xl/worksheets/sheet1.xml) ||
  fail "the relocated install writes another sheet"

[ "$failures" -eq 0 ] || exit 1
echo "modules: loaded only when used, found beside the program, failures reported"
