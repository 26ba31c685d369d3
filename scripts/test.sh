#!/usr/bin/env bash
# Runs every test twice: in the normal build and in an ASan/UBSan build. Exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)
status=0

echo "== format check"
bash scripts/format.sh --check || status=1

run_tree() { # folder, extra cmake arguments...
  local dir=$1; shift
  echo "== $dir: configure and build"
  cmake -S . -B "$dir" -DKV_WERROR=ON "$@" >"$dir/configure.log" 2>&1 \
    || { cat "$dir/configure.log"; return 1; }
  cmake --build "$dir" -j"$jobs" >"$dir/build.log" 2>&1 \
    || { grep -E 'error|Error' "$dir/build.log" | head -50; return 1; }
  echo "== $dir: tests"
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 300
}

mkdir -p build build-asan
run_tree build -DCMAKE_BUILD_TYPE=RelWithDebInfo || status=1
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_tree build-asan -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON || status=1

# The package test needs root and a fresh Debian root file system (debootstrap), so it runs
# only when asked for: KELVAUP_PACKAGE_TEST=1 bash scripts/test.sh (docs/packaging.md).
if [ "${KELVAUP_PACKAGE_TEST:-}" = 1 ]; then
  echo "== package: build the .deb, install it into a fresh Debian 12 root, use it, remove it"
  bash tests/package/install-test.sh || status=1
fi
exit $status
