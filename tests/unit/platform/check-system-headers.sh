#!/usr/bin/env bash
# Fails when a program file outside platform/ includes a system header, so every system call
# stays behind platform/ and a second system needs changes there only. Inside platform/ only a
# system's own form (*_posix.cpp, *_linux.cpp, *_win.cpp, and *_posix.h / *_win.h shared by the
# files of that system) may, so that form is all another system replaces. A system header is an angle-bracket include
# whose name ends in ".h" or lies under sys/, arpa/ or netinet/ (the C++ library's <cerrno>,
# <csignal>... and Qt's <QFile> are not). The database client's header is a library's, not the
# system's, and only fleet/Database.cpp may include it: the one file that speaks the library, whose
# waits go through platform/. Prints each file and header.
#   check-system-headers.sh SOURCE_DIR
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
cd "$1"

folders=(app core link jobs http session station cli net i18n support data fleet)
# Compiler intrinsics are instructions, not system calls: support/crc32.cpp's folding checksum.
allowed='<immintrin\.h>|^fleet/Database\.cpp:[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*<libpq-fe\.h>'
system_forms='^[^:]*(_(posix|win)\.(cpp|h)|_linux\.cpp):'
for folder in "${folders[@]}" platform; do
  [ -d "$folder" ] || { echo "check-system-headers: no folder $folder in $PWD" >&2; exit 2; }
done

# The system-header includes below the given folders, as "file:line:text".
system_includes() {
  grep -rnE --include='*.cpp' --include='*.h' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*<([^>]*\.h|sys/[^>]*|arpa/[^>]*|netinet/[^>]*)>' \
    "$@" | grep -vE "$allowed" || true
}

failed=0
# Prints the heading and each offence's file, line and header; nothing when there is none.
report() {
  [ -n "$2" ] || return 0
  echo "$1"
  printf '%s\n' "$2" | sed -E 's/^([^:]+):([0-9]+):.*<([^>]+)>.*/  \1:\2: <\3>/'
  failed=1
}

report "System headers outside platform/ (give platform/ an interface of our own instead):" \
  "$(system_includes "${folders[@]}")"
report "System headers in platform/'s portable files (move the system's part to a *_posix, *_linux or *_win file beside it):" \
  "$(system_includes platform | grep -vE "$system_forms" || true)"
[ "$failed" -eq 0 ] || exit 1
echo "No system header outside platform/ (${folders[*]}) nor in platform/ outside its *_posix, *_linux and *_win files."
