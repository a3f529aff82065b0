# bash completion for korvelin: its commands, their options, the values of options and, where a
# table is expected, the tables (*.dbf in any case) and directories.
#
# The commands and options are read from the program's own --help (`korvelin --help`,
# `korvelin COMMAND --help`), so an option completes as soon as --help lists it. What an
# option's value may be is known here, in _korvelin_values: an option that takes a value needs
# a line there (tests/package/options_agree.sh fails until it has one), unless --help already
# spells its values out as a|b|c.

# Reads --help text; prints one line per option: NAME, a blank, and the value it takes (empty
# for a flag). An option line is indented by at most four blanks and its names end at two
# blanks: "  -o, --output PATH  where the text goes".
_korvelin_options() {
  local line spec item name value names
  while IFS= read -r line; do
    [[ $line =~ ^\ {1,4}(-[^ ].*)$ ]] || continue
    spec=${BASH_REMATCH[1]%%  *}
    names=() value=
    while [[ -n $spec ]]; do
      item=${spec%%, *}
      [[ $item == "$spec" ]] && spec= || spec=${spec#*, }
      name=${item%%[ =]*}
      [[ $name =~ ^--?[A-Za-z0-9][-A-Za-z0-9]*$ ]] || continue
      [[ $item != "$name" ]] && value=${item:${#name}+1}
      names+=("$name")
    done
    for name in "${names[@]}"; do printf '%s %s\n' "$name" "$value"; done
  done
}

# Reads --help text; prints the commands of its "Commands:" section, one a line.
_korvelin_commands() {
  local line listing=
  while IFS= read -r line; do
    if [[ $line == Commands:* ]]; then
      listing=1
    elif [[ -z $line ]]; then
      listing=
    elif [[ -n $listing && $line =~ ^\ {1,4}([a-z][-a-z]*) ]]; then
      printf '%s\n' "${BASH_REMATCH[1]}"
    fi
  done
}

# Sets COMPREPLY to the choices among WORDS... that start with $cur.
_korvelin_choose() {
  mapfile -t COMPREPLY < <(compgen -W "$*" -- "$cur")
}

# Tables and the directories that may hold them.
_korvelin_tables() {
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(
    compgen -d -- "$cur"
    compgen -f -X '!*.[dD][bB][fF]' -- "$cur"
    local archive
    for archive in '*.[zZ][iI][pP]' '*.[tT][aA][rR]' '*.[tT][aA][rR].*' '*.t[gbx]z' '*.tbz2' '*.tzst'; do
      compgen -f -X "!$archive" -- "$cur"
    done
  )
}

_korvelin_files() {
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}

_korvelin_directories() {
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -d -- "$cur")
}

# _korvelin_values OPTION VALUE: completes $cur as the value of OPTION, which --help shows
# followed by VALUE (its placeholder, or its choices a|b|c). Returns 1 for an option it does
# not know.
_korvelin_values() {
  COMPREPLY=()
  case $1 in
    --adapter) _korvelin_choose vga cga mono ;;
    -o | --output | --summary | --memo-file | --into) _korvelin_files ;;
    --drive)  # LETTER=DIRECTORY
      if [[ $cur == ?=* ]]; then
        local letter=${cur:0:2}
        cur=${cur:2}
        _korvelin_directories
        [[ $COMP_WORDBREAKS == *=* ]] || COMPREPLY=("${COMPREPLY[@]/#/$letter}")
      fi ;;
    -f | --format) _korvelin_choose prn csv tsv jsonl sqlite pgsql xlsx ;;
    --encoding)
      _korvelin_choose raw utf-8 cp437 cp620 cp737 cp850 cp852 cp857 cp860 cp861 cp863 cp865 cp866 \
        windows-874 cp895 windows-1250 windows-1251 windows-1252 windows-1253 \
        windows-1254 windows-1255 windows-1256 windows-1257 windows-1258 mac-roman \
        mac-greek mac-cyrillic mac-latin2 koi8-r koi8-u iso-8859-1 iso-8859-2 \
        iso-8859-3 iso-8859-4 iso-8859-5 iso-8859-6 iso-8859-7 iso-8859-8 iso-8859-9 \
        iso-8859-10 iso-8859-11 iso-8859-13 iso-8859-14 iso-8859-15 iso-8859-16 \
        shift_jis gbk cp949 big5 ;;
    --memo) _korvelin_choose text blank ;;
    --deleted) _korvelin_choose skip keep only ;;
    --trim) _korvelin_choose right none both ;;
    --eol) _korvelin_choose crlf lf ;;
    --delimiter) _korvelin_choose "';'" "'|'" tab ;;
    --heap | --fields | --exclude | --table | --source-column | --schema | --busy-timeout | --threads | --limit | -j | --jobs) ;;  # free text: bytes, names, seconds, counts
    *)
      [[ $2 == *'|'* ]] || return 1
      _korvelin_choose "${2//|/ }" ;;
  esac
  return 0
}

# Sets words, cword, cur and prev from COMP_WORDS with the words bash split at '=' joined
# again, so "--format=cs" is one word whichever way COMP_WORDBREAKS is set.
_korvelin_join_words() {
  words=() cword=0
  local i joinNext=
  for ((i = 0; i < ${#COMP_WORDS[@]}; i++)); do
    if [[ ${COMP_WORDS[i]} == = || -n $joinNext ]] && ((i > 0 && ${#words[@]} > 0)); then
      words[-1]+=${COMP_WORDS[i]}
    else
      words+=("${COMP_WORDS[i]}")
    fi
    [[ ${COMP_WORDS[i]} == = ]] && joinNext=1 || joinNext=
    ((i == COMP_CWORD)) && cword=$((${#words[@]} - 1))
  done
  cur=${words[cword]:-}
  prev=${words[cword - 1]:-}
}

_korvelin() {
  local words cword cur prev
  _korvelin_join_words
  local program=${words[0]/#\~/$HOME}
  local commands command= help
  commands=$("$program" --help 2>/dev/null | _korvelin_commands)
  if ((cword > 1)) && [[ $'\n'$commands$'\n' == *$'\n'${words[1]}$'\n'* ]]; then
    command=${words[1]}
  fi
  if [[ $command == help ]]; then
    ((cword == 2)) && _korvelin_choose ${commands//help/}
    return 0
  fi
  help=$("$program" $command --help 2>/dev/null)

  local -A takes=()
  local name value options=()
  while read -r name value; do
    options+=("$name")
    takes[$name]=$value
  done < <(_korvelin_options <<<"$help")

  # The value of an option: --option=VALUE, or the word after an option that takes one.
  if [[ $cur == -*=* ]]; then
    name=${cur%%=*}
    cur=${cur#*=}
    _korvelin_values "$name" "${takes[$name]:-}"
    [[ $COMP_WORDBREAKS == *=* ]] || COMPREPLY=("${COMPREPLY[@]/#/$name=}")
    return 0
  fi
  if [[ -n $prev && -n ${takes[$prev]:-} ]]; then
    _korvelin_values "$prev" "${takes[$prev]}"
    return 0
  fi

  local i endOfOptions=
  for ((i = 1; i < cword; i++)); do [[ ${words[i]} == -- ]] && endOfOptions=1; done
  if [[ $cur == -* && -z $endOfOptions ]]; then
    _korvelin_choose "${options[@]}"
    return 0
  fi
  case $command in
    "")
      _korvelin_directories
      ((cword == 1)) && mapfile -t -O ${#COMPREPLY[@]} COMPREPLY < <(compgen -W "$commands" -- "$cur") ;;
    convert | info) _korvelin_tables ;;
    *) _korvelin_files ;;
  esac
  return 0
}

complete -F _korvelin korvelin
