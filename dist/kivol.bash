# bash completion for kivol. Options and commands are read from the help the
# installed program prints (`kivol --help`, `kivol help COMMAND`), so they are
# always those it has.
_kivol_options() {  # every -x or --word of a help text on stdin
  grep -oE '(^|[^A-Za-z0-9-])--?[A-Za-z][A-Za-z0-9-]*' | grep -oE -- '--?[A-Za-z][A-Za-z0-9-]*' | sort -u
}

_kivol() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local prog=${COMP_WORDS[0]/#\~/$HOME} IFS=$'\n'
  local help
  help=$("$prog" --help 2>/dev/null) || return
  # Options shown with a value (--heap BYTES), and the command words.
  local valued cmds
  valued=$(grep -oE -- '--[A-Za-z][A-Za-z0-9-]* [A-Z]' <<<"$help" | cut -d' ' -f1)
  cmds=$(awk '/^Commands/ { on = 1; next } on && !/^ / { on = 0 } on && /^  [a-z]/ { print $1 }' <<<"$help")

  # The command word already typed, if any: the first word that is neither an
  # option nor an option's value.
  local i cmd= w ci=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    w=${COMP_WORDS[i]}
    [[ $w == -- ]] && break
    if [[ $w == -* ]]; then
      [[ $w != *=* ]] && grep -qxF -- "$w" <<<"$valued" && ((i++))
      continue
    fi
    grep -qxF -- "$w" <<<"$cmds" && cmd=$w ci=$i
    break
  done

  # --opt=VALUE comes as three words, the "=" one of them.
  [[ $prev == = ]] && ((COMP_CWORD > 1)) && prev=${COMP_WORDS[COMP_CWORD - 2]}

  # An option whose help names its values (--type file|dir|volume|all).
  if [[ $prev =~ ^--?[A-Za-z][A-Za-z0-9-]*$ ]]; then
    local values
    values=$({ printf '%s\n' "$help"; [ -n "$cmd" ] && "$prog" help "$cmd" 2>/dev/null; } |
      grep -oE -- "(^|[ ,])$prev [^ |]+(\|[^ |]+)+" | head -n 1 | sed 's/.* //' | tr '|' '\n')
    if [ -n "$values" ]; then
      COMPREPLY=($(compgen -W "$values" -- "$cur"))
      return
    fi
  fi

  case $prev in
    --heap | --jobs | --limit | --min-size | --max-size | --newer | --older | --real | --path | --ext) return ;;
    --printer)
      COMPREPLY=($(compgen -W lp -- "$cur") $(compgen -f -- "$cur"))
      return ;;
    --drive)
      if [[ $cur == ?=* ]]; then
        COMPREPLY=($(compgen -f -P "${cur:0:2}" -- "${cur:2}"))
      else
        COMPREPLY=($(compgen -W "$(printf '%s=\n' {A..Z})" -- "${cur^^}"))
        compopt -o nospace 2>/dev/null
      fi
      return ;;
  esac
  if grep -qxF -- "$prev" <<<"$valued"; then
    COMPREPLY=($(compgen -f -- "$cur"))
    return
  fi
  if [[ $cur == -* ]]; then
    local opts
    opts=$(_kivol_options <<<"$help")
    [ -n "$cmd" ] && opts+=$'\n'$("$prog" help "$cmd" 2>/dev/null | _kivol_options)
    COMPREPLY=($(compgen -W "$opts" -- "$cur"))
    return
  fi
  if [ -z "$cmd" ] && ((i == COMP_CWORD)); then
    COMPREPLY=($(compgen -W "$cmds" -- "$cur"))
  elif [ "$cmd" = help ]; then
    COMPREPLY=($(compgen -W "$cmds" -- "$cur"))
    return
  elif [ -n "$cmd" ]; then
    # The command's operand being typed, where its usage names the values
    # it takes (import rclone|ncdu|gdu|hashes): the words after the command
    # that are neither options nor their values, counted.
    local chelp cvalued n=0 ops values
    chelp=$("$prog" help "$cmd" 2>/dev/null)
    cvalued=$(grep -oE -- '--[A-Za-z][A-Za-z0-9-]* [A-Z]' <<<"$help"$'\n'"$chelp" | cut -d' ' -f1)
    for ((i = ci + 1; i < COMP_CWORD; i++)); do
      w=${COMP_WORDS[i]}
      if [[ $w == -* ]]; then
        if grep -qxF -- "$w" <<<"$cvalued"; then
          [[ ${COMP_WORDS[i + 1]} == = ]] && ((i++))
          ((i++))
        fi
        continue
      fi
      ((n++))
    done
    ops=$(head -n 1 <<<"$chelp" | sed 's/^Usage: kivol [^ ]* *//' | tr ' ' '\n' | grep -v -e '^-' -e '^\[')
    values=$(sed -n "$((n + 1))p" <<<"$ops")
    if [[ $values =~ ^[a-z0-9+]+(\|[a-z0-9+]+)+$ ]]; then
      COMPREPLY=($(compgen -W "${values//|/$'\n'}" -- "$cur"))
      return
    fi
  fi
  COMPREPLY+=($(compgen -f -- "$cur"))
}
complete -o filenames -F _kivol kivol
