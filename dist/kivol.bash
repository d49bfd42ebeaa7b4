# bash completion for kivol. The options are taken from `kivol --help`, so
# they are always those of the installed program.
_kivol() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local IFS=$'\n'
  case $prev in
    --heap) return ;;
    --printer)
      COMPREPLY=($(compgen -W lp -- "$cur") $(compgen -f -- "$cur"))
      return ;;
    --drive)
      if [[ $cur == ?=* ]]; then
        local letter=${cur:0:2}
        COMPREPLY=($(compgen -f -P "$letter" -- "${cur:2}"))
      else
        COMPREPLY=($(compgen -W "$(printf '%s=\n' {A..Z})" -- "${cur^^}"))
        compopt -o nospace 2>/dev/null
      fi
      return ;;
  esac
  if [[ $cur == -* ]]; then
    local prog=${COMP_WORDS[0]/#\~/$HOME} opts
    opts=$("$prog" --help 2>/dev/null |
      grep -oE '(^|[^A-Za-z0-9-])--?[A-Za-z][A-Za-z0-9-]*' | grep -oE -- '--?[A-Za-z][A-Za-z0-9-]*' | sort -u)
    COMPREPLY=($(compgen -W "$opts" -- "$cur"))
    return
  fi
  COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -F _kivol kivol
