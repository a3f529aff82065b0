#!/usr/bin/env bash
# Checks a built Debian package without installing it: unpacks it into a temporary folder,
# runs the unpacked program (--version, a conversion of a sample table, one to a workbook
# through the xlsx module beside it and one out of a tar through the archive module), looks for the manual page, the completion files, the
# copyright and the changelog, and checks that the package depends on a package for every
# shared library the program and its modules need.
# Usage: scripts/check_package.sh PACKAGE.deb
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

dpkg-deb -x "$deb" "$root"
program=$root/usr/bin/korvelin
version=$(dpkg-deb -f "$deb" Version)
[ "$version" = "$(sed -nE 's/^project\(korvelin VERSION ([^ ]+).*/\1/p' CMakeLists.txt)" ] ||
  fail "package version $version is not the project's"
[[ $(head -1 packaging/changelog) == *"korvelin ($version)"* ]] ||
  fail "packaging/changelog has no entry for $version at the top"

shown=$("$program" --version) || fail "korvelin --version failed"
[[ $shown =~ ^korvelin\ $version\ \(commit\ ([0-9a-f]{12}(-modified)?|unknown)\)$ ]] ||
  fail "--version shows '$shown'"
"$program" convert samples/CUSTOMER.DBF -o "$scratch/CUSTOMER.PRN" ||
  fail "converting samples/CUSTOMER.DBF failed"
cmp -s "$scratch/CUSTOMER.PRN" tests/e2e/expected/CUSTOMER.PRN ||
  fail "samples/CUSTOMER.DBF converts to other text than tests/e2e/expected/CUSTOMER.PRN"
modules=$(find "$root/usr/lib" -path '*/korvelin/*.so' | sort)
for module in xlsx pgsql archive; do
  grep -q "/korvelin/$module\.so\$" <<<"$modules" || fail "the $module module is not in the package"
done
"$program" convert -q samples/CUSTOMER.DBF -f xlsx -o "$scratch/CUSTOMER.xlsx" ||
  fail "converting samples/CUSTOMER.DBF to a workbook failed"
unzip -l "$scratch/CUSTOMER.xlsx" 2>/dev/null | grep -q 'xl/worksheets/sheet1.xml' ||
  fail "the workbook of samples/CUSTOMER.DBF has no sheet"
tar -cf "$scratch/samples.tar" -C samples CUSTOMER.DBF
"$program" convert -q "$scratch/samples.tar" -o "$scratch/from-tar.PRN" ||
  fail "converting CUSTOMER.DBF out of a tar failed"
cmp -s "$scratch/from-tar.PRN" tests/e2e/expected/CUSTOMER.PRN ||
  fail "CUSTOMER.DBF out of a tar converts to other text than tests/e2e/expected/CUSTOMER.PRN"

for file in usr/share/man/man1/korvelin.1.gz usr/share/bash-completion/completions/korvelin \
  usr/share/zsh/vendor-completions/_korvelin usr/share/doc/korvelin/copyright \
  usr/share/doc/korvelin/changelog.gz; do
  [ -f "$root/$file" ] || fail "$file is not in the package"
done
zcat "$root/usr/share/man/man1/korvelin.1.gz" | grep -F >/dev/null ".TH KORVELIN 1 \"$(sed -n 's/^\.TH KORVELIN 1 "\([^"]*\)".*/\1/p' doc/korvelin.1)\" \"korvelin $version\"" ||
  fail "the manual page's title line does not show version $version"
man --warnings -l "$root/usr/share/man/man1/korvelin.1.gz" 2>&1 >/dev/null | grep . &&
  fail "the manual page has formatting warnings"
bash -n "$root/usr/share/bash-completion/completions/korvelin" || fail "bash completion: syntax"
zsh -n "$root/usr/share/zsh/vendor-completions/_korvelin" || fail "zsh completion: syntax"
# The unpacked completion, asked as bash asks it, offers the unpacked program's commands.
offered=$(bash -c 'source "$1"; COMP_WORDS=("$2" ""); COMP_CWORD=1; _korvelin; echo "${COMPREPLY[*]}"' \
  _ "$root/usr/share/bash-completion/completions/korvelin" "$program")
[[ " $offered " == *" convert "* ]] || fail "the bash completion offers '$offered' for the command"

# Every shared library the program and its modules need comes from a package it depends on.
depends=$(dpkg-deb -I "$deb" | sed -n 's/^ Depends: //p')
[ -n "$depends" ] || fail "dpkg-deb -I lists no Depends"
echo "Depends: $depends"
for library in $(readelf -d "$program" $modules | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u); do
  # Each filter reads all its input: one that stopped early would end its writer by SIGPIPE,
  # which pipefail makes the script's failure.
  path=$(ldconfig -p | awk -v l="$library" '$1 == l && !found { print $NF; found = 1 }')
  owner=$(dpkg -S "$(realpath "$path")" 2>/dev/null | sed -n '1s/:.*//p') ||
    owner=$(dpkg -S "$path" 2>/dev/null | sed -n '1s/:.*//p')
  [ -n "$owner" ] || { fail "no package owns $library"; continue; }
  sed 's/, */\n/g; s/[ (:].*//mg' <<<"$depends" | grep -qxF "$owner" ||
    fail "$library comes from $owner, which Depends does not name"
done

if [ "$failures" -ne 0 ]; then
  echo "$deb: $failures check(s) failed" >&2
  exit 1
fi
echo "$deb: checked (unpacked, ran, files in place, dependencies listed)"
