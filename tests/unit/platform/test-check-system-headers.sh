#!/usr/bin/env bash
# Runs check-system-headers.sh on a small tree with one file that includes a header, for each
# file name below: only platform/'s system forms may include a system header, and that name does
# not help elsewhere; the database client's header only in fleet/Database.cpp.
#   test-check-system-headers.sh CHECK_SCRIPT
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 CHECK_SCRIPT" >&2; exit 2; }
check=$1
cases=(
  # file                             exit status  header (unistd.h when none)
  "fleet/Database.cpp                0            libpq-fe.h"
  "fleet/Schema.cpp                  1            libpq-fe.h"
  "core/Database.cpp                 1            libpq-fe.h"
  "fleet/Database.cpp                1"
  "platform/Port_posix.cpp           0"
  "platform/Port_linux.cpp           0"
  "platform/Port_posix.h             0"
  "platform/files/Details_posix.cpp  0"
  "platform/Port_win.cpp             0"
  "platform/Port_win.h               0"
  "platform/files/Details_win.cpp    0"
  "platform/Port.cpp                 1"
  "platform/Port.h                   1"
  "platform/Port_linux.h             1"
  "platform/files/Details.cpp        1"
  "core/Port_posix.cpp               1"
  "core/Port_win.cpp                 1"
  "platform/Port_windows.cpp         1"
)

# The folders the check insists on, taken from it.
eval "$(grep -m1 '^folders=' "$check")"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failures=0
for case in "${cases[@]}"; do
  read -r file expected header <<<"$case"
  header=${header:-unistd.h}
  rm -rf "${tree:?}"/*
  for folder in "${folders[@]}" platform; do mkdir -p "$tree/$folder"; done
  mkdir -p "$(dirname "$tree/$file")"
  printf '#include <%s>\n' "$header" >"$tree/$file"
  status=0
  output=$(bash "$check" "$tree") || status=$?
  if [ "$status" -ne "$expected" ] || { [ "$expected" -ne 0 ] && ! grep -qF "$file:1: <$header>" <<<"$output"; }; then
    echo "$file: exit $status, expected $expected; it printed:"
    printf '%s\n' "$output"
    failures=1
  fi
done
exit "$failures"
