#!/usr/bin/env bash
# Formats every C++ file of the repository with its .clang-format; --check only lists the files
# that differ and exits non-zero when there are any.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
  differ=()
  for f in "${files[@]}"; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || differ+=("$f")
  done
  [ ${#differ[@]} -eq 0 ] && exit 0
  echo "format: these files differ from .clang-format (run bash scripts/format.sh):" >&2
  printf '  %s\n' "${differ[@]}" >&2
  exit 1
fi
clang-format -i "${files[@]}"
