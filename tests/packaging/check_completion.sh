#!/usr/bin/env bash
# Completes command lines through bash itself with the program's completion
# script: sources it in a bash without any start-up file, sets COMP_WORDS
# and COMP_CWORD as bash does, calls the function the script registers and
# compares what it offers.
#
#   tests/packaging/check_completion.sh SCRIPT
set -euo pipefail
script=${1:?usage: check_completion.sh SCRIPT}
[ -f "$script" ] || { echo "FAIL: no completion script at $script"; exit 1; }

# The words after the program's name, as a bash array's elements (the last
# is the word completed), then what is offered, sorted. "=" is a word of its
# own where bash's COMP_WORDBREAKS has it, as by default.
cases=(
  '--gr' '--graphics='
  '--graphics=s' '--graphics=sixel'
  '--graphics=' '--graphics=ascii --graphics=auto --graphics=blocks --graphics=braille --graphics=kitty --graphics=sixel'
  '--graphics = s' 'sixel'
  '--graphics =' 'ascii auto blocks braille kitty sixel'
  '--graphics=x' ''
  '--win' '--window --window-id'
  '-win' '-window-id'
  '--s' '--screensaver'
  '--h' '--help'
  '-' '--graphics= --help --root --screensaver --terminal --version --window --window-id -V -h -root -window-id'
  '""' '--graphics= --help --root --screensaver --terminal --version --window --window-id'
  # Nothing a second time, nothing that excludes what was given.
  '--window --win' ''
  '--terminal ""' '--graphics= --screensaver'
  '--graphics=kitty --' '--screensaver --terminal'
  '--graphics = kitty --' '--screensaver --terminal'
  '--window --' '--screensaver'
  '--screensaver --' '--graphics= --root --terminal --window --window-id'
  '-root ""' '--screensaver'
  '--window-id 0x200002 --' '--screensaver'
  '--window --h' ''
  # A window id is the caller's own.
  '--window-id ""' ''
  '-window-id 12' ''
)

problems=0
for ((i = 0; i < ${#cases[@]}; i += 2)); do
  words=${cases[i]} expected=${cases[i + 1]}
  # shellcheck disable=SC2016 # expanded by the bash below
  offered=$(env -i PATH="$PATH" bash --norc --noprofile -c '
    source "$1" || exit 3
    [ "$(complete -p velmorandistrel)" = "complete -F _velmorandistrel velmorandistrel" ] || exit 4
    eval "COMP_WORDS=(velmorandistrel $2)"
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}" COMP_POINT=${#COMP_LINE}
    _velmorandistrel velmorandistrel "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" || exit 5
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | paste -s -d " " -' bash "$script" "$words" 2>&1) || {
    echo "FAIL: velmorandistrel $words: the script did not complete (status $?): $offered"; problems=1; continue; }
  if [ "$offered" != "$expected" ]; then
    echo "FAIL: velmorandistrel $words<Tab> offers '$offered', not '$expected'"
    problems=1
  fi
done
[ "$problems" -eq 0 ] && echo "completion: $((${#cases[@]} / 2)) command lines complete as expected"
exit "$problems"
