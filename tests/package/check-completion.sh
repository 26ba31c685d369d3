#!/usr/bin/env bash
# Sources the bash completion of kelvaup-cli and checks a few completions against what the
# program's --help prints.
#   check-completion.sh COMPLETION PROGRAM
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: $0 COMPLETION PROGRAM" >&2; exit 2; }
completion=$1 program=$2
# shellcheck source=/dev/null
source "$completion" || exit 1
complete -p kelvaup-cli >/dev/null || { echo "check-completion: kelvaup-cli is not registered"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# complete WORD...: the words typed so far (the last is being completed); sets COMPREPLY.
complete_words() {
  COMP_WORDS=("$program" "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _kelvaup_cli kelvaup-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
}
sorted() { printf '%s\n' "$@" | sed '/^$/d' | sort -u | tr '\n' ' '; }
# expect DESCRIPTION "EXPECTED WORDS" WORD...: the completions are exactly the expected words.
expect() {
  local what=$1 expected
  expected=$(sorted $2)
  shift 2
  complete_words "$@"
  local got
  got=$(sorted "${COMPREPLY[@]}")
  if [ "$got" = "$expected" ]; then
    echo "ok   $what"
  else
    echo "FAIL $what: 'kelvaup-cli $*<TAB>' gave '$got', expected '$expected'"
    failed=1
  fi
}

help=$("$program" --help)
commands=$(printf '%s\n' "$help" | awk '/^[^ ]/ { c = ($0 ~ /^Commands:/); next } c && /^  [a-z]/ { print $1 }')
options=$(printf '%s\n' "$help" | awk '/^  -/ { for (i = 1; i <= NF; i++) { t = $i; sub(/,$/, "", t); if (t !~ /^-/) break; print t } }')

expect "commands" "$commands" ""
expect "a command after options" "flash" --port /dev/ttyUSB0 --yes fl
expect "every option" "$options" -
expect "--la" "--lang" --la
expect "--lang codes" "ENG GER NOR TUR SPA POR" --lang ""
expect "--lang t" "TUR" --lang t
expect "--erase-rest" "yes no" --erase-rest ""
KELVAUP_PORTS="$work/ttyBOX0:$work/ttyBOX1" \
  expect "--port lists the ports of 'kelvaup-cli ports'" "$work/ttyBOX0 $work/ttyBOX1" --port "$work/ttyB"
KELVAUP_PORTS="$work/ttyBOX0" expect "--port=..." "$work/ttyBOX0" --port = "$work/ttyBOX0"
touch "$work/image.img"
expect "flash IMAGE completes file names" "$work/image.img" --port /dev/ttyUSB0 flash "$work/im"
expect "--force takes no value: the command after it takes the file" "$work/image.img" --force backup "$work/im"
expect "nothing after a complete command" "" --port /dev/ttyUSB0 ping ""
[ $failed -eq 0 ] && echo "check-completion: all completions as expected"
exit $failed
