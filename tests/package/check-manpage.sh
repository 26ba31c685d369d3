#!/usr/bin/env bash
# Checks that a man page names exactly the commands and options that PROGRAM --help prints, so
# the page cannot drift from the program. Only the names are compared, not the texts.
#   check-manpage.sh PROGRAM PAGE               PAGE: the roff source (.1, or .1.gz as installed)
#   check-manpage.sh --rendered PROGRAM TEXT    TEXT: the page as `man` shows it (- for stdin)
# In --help, an option is a line that starts with two spaces and a dash ("  -p, --port <PATH>"),
# a command a line that starts with two spaces and a name under "Commands:". In the man page,
# they are the tags of the .TP items under OPTIONS and COMMANDS.
set -euo pipefail

rendered=0
if [ "${1:-}" = "--rendered" ]; then rendered=1; shift; fi
[ $# -eq 2 ] || { echo "usage: $0 [--rendered] PROGRAM PAGE" >&2; exit 2; }
program=$1 page=$2

help=$("$program" --help) || { echo "check-manpage: $program --help failed" >&2; exit 1; }

# --help: "  -p, --port <PATH>   text" -> "-p" "--port"; commands under "Commands:" -> their names.
help_options=$(printf '%s\n' "$help" | awk '
  /^  -/ { for (i = 1; i <= NF; i++) { t = $i; sub(/,$/, "", t); if (t !~ /^-/) break; print t } }' | sort -u)
help_commands=$(printf '%s\n' "$help" | awk '
  /^[^ ]/ { in_commands = ($0 ~ /^Commands:/); next }
  /^$/ { in_commands = 0; next }
  in_commands && /^  [a-z]/ { print $1 }' | sort -u)

if [ "$rendered" = 1 ]; then
  if [ "$page" = - ]; then text=$(cat); else text=$(cat "$page"); fi
  # man's text: headings at column 0, subheadings at 3, item tags at 7, item bodies at 14.
  # A tag shorter than the indent shares its line with the body: split on two spaces.
  tags=$(printf '%s\n' "$text" | sed 's/.\x08//g' | awk '
    /^[A-Z]/ { section = $0; next }
    (section == "OPTIONS" || section == "COMMANDS") && /^       [^ ]/ {
      line = substr($0, 8); sub(/  .*/, "", line); print section "\t" line }')
else
  if [[ $page == *.gz ]]; then source=$(gzip -dc "$page"); else source=$(cat "$page"); fi
  # roff: the line after ".TP" is the tag; drop its macro, font escapes, quotes and \- escapes.
  tags=$(printf '%s\n' "$source" | awk '
    /^\.SH / { section = $2; gsub(/"/, "", section); next }
    /^\.TP/ { tag = 1; next }
    tag { tag = 0
          if (section != "OPTIONS" && section != "COMMANDS") next
          line = $0; sub(/^\.[A-Z]+ */, "", line)
          gsub(/\\f[A-Z]/, "", line); gsub(/\\-/, "-", line); gsub(/"/, "", line)
          print section "\t" line }')
fi
page_options=$(printf '%s\n' "$tags" | awk -F'\t' '$1 == "OPTIONS" {
  n = split($2, w, / +/)
  for (i = 1; i <= n; i++) { t = w[i]; sub(/,$/, "", t); if (t == "") continue; if (t !~ /^-/) break; print t } }' | sort -u)
page_commands=$(printf '%s\n' "$tags" | awk -F'\t' '$1 == "COMMANDS" { split($2, w, / +/); print w[1] }' | sort -u)

status=0
compare() { # what, from --help, from the page
  local only_help only_page
  only_help=$(comm -23 <(printf '%s\n' "$2" | sed '/^$/d') <(printf '%s\n' "$3" | sed '/^$/d'))
  only_page=$(comm -13 <(printf '%s\n' "$2" | sed '/^$/d') <(printf '%s\n' "$3" | sed '/^$/d'))
  if [ -n "$only_help" ]; then
    echo "check-manpage: $1 in --help but not in the man page: $(echo $only_help)"; status=1
  fi
  if [ -n "$only_page" ]; then
    echo "check-manpage: $1 in the man page but not in --help: $(echo $only_page)"; status=1
  fi
}
[ -n "$help_options" ] || { echo "check-manpage: no options found in $program --help"; exit 1; }
compare options "$help_options" "$page_options"
compare commands "$help_commands" "$page_commands"
if [ $status -eq 0 ]; then
  name=$(basename "$page"); [ "$page" = - ] && name="man $(basename "$program")"
  echo "check-manpage: $name: the same $(echo "$help_options" | wc -l) options" \
    "and $(echo "$help_commands" | sed '/^$/d' | wc -l) commands as $(basename "$program") --help"
fi
exit $status
