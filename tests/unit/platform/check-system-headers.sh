#!/usr/bin/env bash
# Fails when a program file outside platform/ includes a system header, so every system call
# stays behind platform/ and a second system needs changes there only. A system header is an
# angle-bracket include whose name ends in ".h" or lies under sys/, arpa/ or netinet/ (the C++
# library's <cerrno>, <csignal>... and Qt's <QFile> are not). Prints each file and header.
#   check-system-headers.sh SOURCE_DIR
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
cd "$1"

folders=(app core link jobs http session cli net i18n support data)
# Compiler intrinsics are instructions, not system calls: support/crc32.cpp's folding checksum.
allowed='<immintrin\.h>'
for folder in "${folders[@]}"; do
  [ -d "$folder" ] || { echo "check-system-headers: no folder $folder in $PWD" >&2; exit 2; }
done

offences=$(grep -rnE --include='*.cpp' --include='*.h' \
  '^[[:space:]]*#[[:space:]]*include[[:space:]]*<([^>]*\.h|sys/[^>]*|arpa/[^>]*|netinet/[^>]*)>' \
  "${folders[@]}" | grep -vE "$allowed" || true)

if [ -n "$offences" ]; then
  echo "System headers outside platform/ (give platform/ an interface of our own instead):"
  printf '%s\n' "$offences" | sed -E 's/^([^:]+):([0-9]+):.*<([^>]+)>.*/  \1:\2: <\3>/'
  exit 1
fi
echo "No system header outside platform/ (${folders[*]})."
