# Bash completion for velmorandistrel's options. Works with or without the
# bash-completion package, and whether or not "=" breaks words
# (COMP_WORDBREAKS): with it, "--graphics=" is a word of its own and only the
# mode after it is completed.

_velmorandistrel() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local modes='auto kitty sixel braille blocks ascii'
  COMPREPLY=()

  # A window id is the caller's to give.
  case $prev in --window-id | -window-id) return 0 ;; esac
  # The mode after "--graphics=", in one word or, when "=" breaks words, in the next.
  if [[ $cur == --graphics=* ]]; then
    COMPREPLY=($(compgen -P --graphics= -W "$modes" -- "${cur#--graphics=}"))
    return 0
  fi
  if [[ $cur == = && $prev == --graphics ]]; then
    COMPREPLY=($(compgen -W "$modes"))
    return 0
  fi
  if [[ $prev == = ]] && ((COMP_CWORD > 1)) && [[ ${COMP_WORDS[COMP_CWORD - 2]} == --graphics ]]; then
    COMPREPLY=($(compgen -W "$modes" -- "$cur"))
    return 0
  fi

  COMPREPLY=($(compgen -W "$(_velmorandistrel_options)" -- "$cur"))
  # "--graphics=" wants its mode straight after it.
  [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == --graphics= ]] && compopt -o nospace 2>/dev/null
  return 0
}

# The options still open on the command line: none given twice, none that
# excludes one given (--window, --terminal and --graphics; a hack's window
# and those), --help and --version only alone; the one-dash forms
# only for a word that starts with a single dash.
_velmorandistrel_options() {
  local word given=' ' options=()
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    word=${word#-}
    word=${word#-}
    given+="${word%%=*} "  # graphics, also when "=" broke the word
  done
  local display=yes hack=yes
  [[ $given == *' window '* || $given == *' terminal '* || $given == *' graphics '* ]] && hack=no
  [[ $given == *' root '* || $given == *' window-id '* ]] && display=no hack=no
  if [[ $display == yes && $given != *' window '* && $given != *' terminal '* ]]; then
    options+=(--terminal)
    [[ $given != *' graphics '* ]] && options+=(--window)  # a graphics mode is a terminal's
  fi
  [[ $display == yes && $given != *' graphics '* && $given != *' window '* ]] && options+=(--graphics=)
  [[ $given != *' screensaver '* ]] && options+=(--screensaver)
  local one_dash=no
  [[ $cur == - || $cur == -[!-]* ]] && one_dash=yes
  [[ $hack == yes ]] && options+=(--root --window-id)
  [[ $hack == yes && $one_dash == yes ]] && options+=(-root -window-id)
  ((COMP_CWORD == 1)) && options+=(--help --version)
  ((COMP_CWORD == 1)) && [[ $one_dash == yes ]] && options+=(-h -V)
  echo "${options[*]}"
}

complete -F _velmorandistrel velmorandistrel
