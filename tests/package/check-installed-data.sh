#!/usr/bin/env bash
# Installs the build tree into a temporary prefix (cmake --install) and checks that the installed
# programs take a loader file from PREFIX/share/kelvaup before their built-in one: a file of the
# wrong size there is refused with its name, one of the right size is taken.
#   check-installed-data.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$1 source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log"; rm -f "$prefix.log"; exit 1; }
rm -f "$prefix.log"
failed=0
sim() { "$prefix/bin/kelvabox-sim" --model KV41 --exit-after 0.5 --udp-port 0 --http-port 0 2>&1; }

out=$(sim) && grep -q '^ready' <<<"$out" && echo "ok   the installed kelvabox-sim starts with its built-in data" ||
  { echo "FAIL the installed kelvabox-sim does not start: $out"; failed=1; }
mkdir -p "$prefix/share/kelvaup/loaders"
head -c 100 /dev/zero >"$prefix/share/kelvaup/loaders/KV41.bin"
out=$(sim)
grep -q "share/kelvaup/loaders/KV41.bin has 100 bytes" <<<"$out" &&
  echo "ok   a loader of the wrong size in share/kelvaup is refused with its name" ||
  { echo "FAIL a wrong loader in share/kelvaup was not refused: $out"; failed=1; }
cp "$source/data/loaders/KV41.bin" "$prefix/share/kelvaup/loaders/KV41.bin"
out=$(sim) && grep -q '^ready' <<<"$out" && echo "ok   a loader of the right size in share/kelvaup is accepted" ||
  { echo "FAIL a right loader in share/kelvaup was refused: $out"; failed=1; }
exit $failed
