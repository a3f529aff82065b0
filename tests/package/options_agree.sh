#!/usr/bin/env bash
# The command line, its manual page and its shell completion agree: every option and command
# that a --help lists is in doc/korvelin.1 and completes in bash (and an option that takes a
# value has a completion for it); every option the manual page names is in some --help;
# `korvelin help [COMMAND]` is that --help; --version names the project's version and a commit.
# Usage: options_agree.sh KORVELIN SOURCE_DIR VERSION
set -uo pipefail
program=$1 source=$2 version=$3
manual=$source/doc/korvelin.1
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The option names of --help text: on lines indented by at most four blanks, before the two
# blanks that start the description.
help_options() {
  grep -E '^ {1,4}-' | sed -E 's/^ +//; s/  .*//' | grep -oE '(^|[ ,])--?[A-Za-z0-9][-A-Za-z0-9]*' |
    sed -E 's/^[ ,]//' | sort -u
}
help_commands() {
  sed -n '/^Commands:/,/^$/p' | grep -oE '^ {1,4}[a-z][-a-z]*' | sed 's/^ *//'
}
# The option as roff writes it: "--format" as \-\-format, not followed by more of a name.
in_manual() {
  local roff=${1//-/\\-}
  grep -qF -- "$roff" "$manual" && grep -E -- "$(printf '%s' "$roff" | sed 's/\\/\\\\/g')"'([^-A-Za-z0-9]|$)' "$manual" >/dev/null
}

main_help=$("$program" --help) || fail "korvelin --help failed"
[ "$("$program" help)" = "$main_help" ] || fail "korvelin help differs from korvelin --help"
commands=$(help_commands <<<"$main_help")
[ -n "$commands" ] || fail "korvelin --help lists no commands"

declare -A helps=([korvelin]="$main_help")
for command in $commands; do
  [ "$command" = help ] && continue
  helps[$command]=$("$program" "$command" --help) || fail "korvelin $command --help failed"
  [ "$("$program" help "$command")" = "${helps[$command]}" ] ||
    fail "korvelin help $command differs from korvelin $command --help"
  grep -qE "^\.B korvelin $command|korvelin $command" "$manual" ||
    fail "the manual page does not describe the command $command"
done

# Every option of every --help is in the manual page and completes in bash.
source "$source/completion/korvelin.bash"
complete_line() {  # complete_line WORD...: COMPREPLY for the last word
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _korvelin
}
all_options=
for key in "${!helps[@]}"; do
  text=${helps[$key]}
  command=${key#korvelin}
  options=$(help_options <<<"$text")
  [ -n "$options" ] || fail "korvelin $command --help lists no options"
  all_options+=" $options"
  complete_line "$program" $command -
  offered=" ${COMPREPLY[*]} "
  while read -r name placeholder; do
    in_manual "$name" || fail "${command:-korvelin} option $name is not in doc/korvelin.1"
    [[ $offered == *" $name "* ]] || fail "${command:-korvelin} option $name does not complete"
    if [ -n "$placeholder" ]; then
      cur=
      _korvelin_values "$name" "$placeholder" ||
        fail "${command:-korvelin} option $name $placeholder: no completion for its value" \
          "(add it to _korvelin_values in completion/korvelin.bash and completion/_korvelin)"
    fi
  done < <(_korvelin_options <<<"$text")
  for name in $options; do
    [[ $offered == *" $name "* ]] || fail "${command:-korvelin} option $name is not read by the completion"
  done
done

# Every option whose value the completion knows is one that some --help lists: an option the
# program takes but no --help explains is found here.
for name in $(sed -n '/_korvelin_values() {/,/^}/p' "$source/completion/korvelin.bash" |
  grep -oE '^    -[^)]*\)' | tr -d ' )' | tr '|' '\n'); do
  [[ " $all_options " == *[[:space:]]"$name"[[:space:]]* ]] ||
    fail "completion/korvelin.bash completes the value of $name, which no --help lists"
done

# Every option the manual page names is one that some --help lists.
for name in $(grep -oE '\\-\\-[a-z](\\-|[a-z0-9])*' "$manual" | sed 's/\\//g' | sort -u); do
  [[ " $all_options " == *[[:space:]]"$name"[[:space:]]* ]] ||
    fail "doc/korvelin.1 names $name, which no --help lists"
done

# Tables complete where a table is expected: *.dbf in any case, and directories.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/sub dir"
touch "$scratch/a.dbf" "$scratch/B.DBF" "$scratch/c.Dbf" "$scratch/notes.txt" "$scratch/d.dbf.txt"
cd "$scratch"
complete_line "$program" convert ""
got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
[ "$got" = "B.DBF a.dbf c.Dbf sub dir " ] || fail "tables after convert: got '$got'"
# Values after "--option=" whether bash splits words at "=" or not, and after a blank.
for words in "--adapter = m" "--adapter=m" "--adapter m"; do
  read -ra split <<<"$words"
  complete_line "$program" "${split[@]}"
  [ "${COMPREPLY[*]}" = mono ] || [ "${COMPREPLY[*]}" = --adapter=mono ] ||
    fail "completing '$words': got '${COMPREPLY[*]}'"
done
complete_line "$program" --drive D = s
[ "${COMPREPLY[*]}" = "sub dir" ] || fail "completing --drive D=s: got '${COMPREPLY[*]}'"
complete_line "$program" ""
[[ " ${COMPREPLY[*]} " == *" convert "* && " ${COMPREPLY[*]} " == *" help "* ]] || fail "commands: got '${COMPREPLY[*]}'"
complete_line "$program" help ""
[ "${COMPREPLY[*]}" = "$(echo $commands | sed 's/ *help//')" ] || fail "help COMMAND: got '${COMPREPLY[*]}'"

# --version: the project's version and the commit the program was built from.
shown=$("$program" --version)
if [[ $shown =~ ^korvelin\ ([^ ]+)\ \(commit\ ([0-9a-f]{12})(-modified)?\)$ ]]; then
  [ "${BASH_REMATCH[1]}" = "$version" ] || fail "--version shows ${BASH_REMATCH[1]}, not $version"
  git -C "$source" cat-file -e "${BASH_REMATCH[2]}^{commit}" 2>/dev/null ||
    fail "--version names ${BASH_REMATCH[2]}, which is no commit of $source"
elif [ "$shown" != "korvelin $version (commit unknown)" ] ||
  git -C "$source" rev-parse HEAD >/dev/null 2>&1; then
  fail "--version shows '$shown'"
fi

# The zsh completion knows the values of the same options as the bash one, and both offer
# the encodings by the names the code pages go by.
value_cases() {
  sed -n '/_korvelin_values() {/,/^}/p' "$1" | grep -oE '^    -[^)]*\)' | tr -d ' )' | sort
}
[ "$(value_cases "$source/completion/korvelin.bash")" = \
  "$(value_cases "$source/completion/_korvelin")" ] ||
  fail "completion/korvelin.bash and completion/_korvelin complete the values of different options"
encodings() {
  sed -n '/--encoding)/,/;;/p' "$1" | tr -s ' \\' '\n\n' |
    grep -vxE '|--encoding\)|_korvelin_choose|compadd|--|;;' | sort
}
pages=$( (echo raw; echo utf-8
  grep -oE '(KORVELIN_SBCS|Dbcs)\([0-9]+, "[^"]+"' "$source/src/codepage/pages.cpp" |
    sed -E 's/.*"(.*)"/\1/') | sort)
for file in korvelin.bash _korvelin; do
  [ "$(encodings "$source/completion/$file")" = "$pages" ] ||
    fail "completion/$file offers other encodings than src/codepage/pages.cpp names"
done

if command -v zsh >/dev/null; then
  zsh -n "$source/completion/_korvelin" || fail "completion/_korvelin is not valid zsh"
fi
[ "$failures" -eq 0 ] && echo "command line, manual page and completion agree"
exit $((failures > 0))
