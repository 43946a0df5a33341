# bash completion for tarvolin-cli. The commands, each command's options and
# the values an option takes are read from the program's own --help, so they
# are always the program's: an option's value shown as a|b|c offers a, b and
# c (words in capitals name a kind of value and offer nothing), FILE offers
# file names, DIR folder names, LANG the languages of '--stems list'.

_tarvolin_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  local program=${COMP_WORDS[0]/#\~/$HOME}
  COMPREPLY=()
  type -P "$program" >/dev/null || program=tarvolin-cli

  local i
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [ "${COMP_WORDS[i]}" = -- ]; then  # the end of the options: files only
      _tarvolin_cli_names -f "$cur"
      return
    fi
  done

  if [ "$COMP_CWORD" -eq 1 ]; then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "$(_tarvolin_cli_options "$program")" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$("$program" --help 2>/dev/null |
        sed -n '/^Commands:/,/^$/s/^  \([a-z-]*\).*/\1/p')" -- "$cur"))
    fi
    return
  fi

  local command=${COMP_WORDS[1]}
  if [[ $prev == --* ]]; then
    local value
    value=$(_tarvolin_cli_value "$program" "$command" "$prev") || value=none
    case $value in
      none) ;;  # a flag, or no such option: go on below
      FILE)
        _tarvolin_cli_names -f "$cur"
        return
        ;;
      DIR)
        _tarvolin_cli_names -d "$cur"
        return
        ;;
      LANG)
        COMPREPLY=($(compgen -W "list $("$program" "$command" "$prev" list 2>/dev/null)" -- "$cur"))
        return
        ;;
      *)
        local choice choices=()
        local IFS='|'
        for choice in $value; do
          # "||" at the end of a list is the choice |; capitals are no choice.
          if [ -z "$choice" ]; then
            choices+=('|')
          elif [[ $choice != *[A-Z]* ]]; then
            choices+=("$choice")
          fi
        done
        IFS=$' \t\n'
        COMPREPLY=($(compgen -W "${choices[*]}" -- "$cur"))
        return
        ;;
    esac
  fi
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(_tarvolin_cli_options "$program" "$command")" -- "$cur"))
    return
  fi
  _tarvolin_cli_names -f "$cur"
}

# The option lines of the help of "$1 $2 --help": each option's names and
# value as the help shows them ("-h,--help", "--case ascii|unicode").
_tarvolin_cli_option_lines() {
  "$1" ${2:+"$2"} --help 2>/dev/null | sed -n 's/^  \(-[^ ]*\( [^ ]\{1,\}\)\{0,1\}\).*/\1/p'
}

# The long options of the help of "$1 $2 --help".
_tarvolin_cli_options() {
  _tarvolin_cli_option_lines "$@" | sed 's/ .*//; s/.*,//'
}

# Prints the value the option $3 of command $2 takes as the help shows it,
# "" for a flag; fails for an option the help does not show.
_tarvolin_cli_value() {
  local names value
  while read -r names value; do
    if [[ ,$names, == *",$3,"* ]]; then
      printf '%s\n' "${value:-none}"
      return 0
    fi
  done < <(_tarvolin_cli_option_lines "$1" "$2")
  return 1
}

# Completes file names (-f) or folder names (-d), spaces and all.
_tarvolin_cli_names() {
  compopt -o filenames 2>/dev/null
  local IFS=$'\n'
  COMPREPLY=($(compgen "$1" -- "$2"))
}

complete -F _tarvolin_cli tarvolin-cli
