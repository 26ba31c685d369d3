#!/usr/bin/env bash
# Runs every test twice: in the normal build and in an ASan/UBSan build (the CMake presets
# "default" and "sanitize"). Exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)
# Most of a test's time is waiting (for the simulated box's line, its answers, kelvaup-cli
# children): the whole suite keeps a core busy for about a seventh of its tests' time in the
# default build, a quarter in the sanitize build. So ctest runs three tests per core, at most 16
# (docs/performance.md; the whole suite passes so on two busy cores).
test_jobs=$((jobs * 3 > 16 ? 16 : jobs * 3))
failed=()

echo "== format check"
bash scripts/format.sh --check || failed+=("format check")

run_preset() { # preset name
  local preset=$1 dir other
  dir=$([ "$preset" = default ] && echo build || echo build-asan)
  other=$([ "$preset" = default ] && echo build-asan || echo build)
  mkdir -p "$dir"
  echo "== $preset: configure and build ($dir)"
  cmake --preset "$preset" >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; return 1; }
  cmake --build --preset "$preset" -j"$jobs" >"$dir/build.log" 2>&1 \
    || { grep -E 'error|Error' "$dir/build.log" | head -50; return 1; }
  echo "== $preset: tests"
  # A first run starts the longest tests first when the other build's run has timed them.
  local costs=Testing/Temporary/CTestCostData.txt
  if [ ! -f "$dir/$costs" ] && [ -f "$other/$costs" ]; then
    mkdir -p "$dir/Testing/Temporary" && cp "$other/$costs" "$dir/$costs"
  fi
  ctest --preset "$preset" -j"$test_jobs"
}

run_preset default || failed+=("default")
run_preset sanitize || failed+=("sanitize")

# The package test needs root and a fresh Debian root file system (debootstrap), so it runs
# only when asked for: KELVAUP_PACKAGE_TEST=1 bash scripts/test.sh (docs/packaging.md).
if [ "${KELVAUP_PACKAGE_TEST:-}" = 1 ]; then
  echo "== package: build the .deb, install it into a fresh Debian 12 root, use it, remove it"
  bash tests/package/install-test.sh || failed+=("package")
fi

# Named last, so that a failure early on is not hidden behind the test summaries after it.
if [ ${#failed[@]} -gt 0 ]; then
  echo "== FAILED: ${failed[*]}"
  exit 1
fi
echo "== all passed"
