# bash completion for tarvolin-cli: the commands, the options of each, file
# names for files and folder names for --out.

_tarvolin_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  if [ "$COMP_CWORD" -eq 1 ]; then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W '--help' -- "$cur"))
    else
      COMPREPLY=($(compgen -W 'group dedup strip append copy copy-as' -- "$cur"))
    fi
    return
  fi

  local command=${COMP_WORDS[1]}
  case $command in
    group)
      case $prev in
        --out)
          _tarvolin_cli_names -d "$cur"
          return
          ;;
        --min | --insert | --header-row | --phrase-column | --sheet | --encoding | --volume | --metric | --ratio | --filter | --sort)
          return  # a number, a phrase, a name: nothing to offer
          ;;
        --delimiter)
          COMPREPLY=($(compgen -W ', ; tab |' -- "$cur"))
          return
          ;;
        --range)
          COMPREPLY=($(compgen -W 'low high' -- "$cur"))
          return
          ;;
        --match)
          COMPREPLY=($(compgen -W 'phrase exact' -- "$cur"))
          return
          ;;
        --primary)
          COMPREPLY=($(compgen -W 'largest rarest peel' -- "$cur"))  # or a metric's name
          return
          ;;
      esac
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--min --csv --out --list --insert --import --encoding --delimiter
          --header-row --phrase-column --sheet --range --volume --metric --ratio --primary
          --primary-table --filter --sort --negatives
          --match --negatives-preview --xlsx --help' -- "$cur"))
        return
      fi
      ;;
    dedup | strip | append | copy | copy-as)
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--help' -- "$cur"))
        return
      fi
      ;;
    *)
      return
      ;;
  esac
  _tarvolin_cli_names -f "$cur"
}

# Completes file names (-f) or folder names (-d), spaces and all.
_tarvolin_cli_names() {
  compopt -o filenames 2>/dev/null
  local IFS=$'\n'
  COMPREPLY=($(compgen "$1" -- "$2"))
}

complete -F _tarvolin_cli tarvolin-cli
