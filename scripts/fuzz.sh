#!/usr/bin/env bash
# Builds the fuzz targets with libFuzzer (CMake preset "fuzz", clang) and runs one target, or
# all one after another, each for SECONDS. Seeds come from tests/fuzz/corpus/TARGET; what the
# run finds (new inputs, crashes) goes to a scratch folder, never into the checked-in corpus.
#
#   bash scripts/fuzz.sh [TARGET|all] [SECONDS] [-- LIBFUZZER_OPTIONS...]
#
# TARGET is a folder name under tests/fuzz/corpus (link_serial, http_response, ...); SECONDS
# defaults to 300. KV_FUZZ_SCRATCH names the scratch folder (default build-fuzz/scratch);
# KV_FUZZ_BUILD=0 skips configuring and building (for runs side by side in one build).
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:-all}
seconds=${2:-300}
shift $(($# < 2 ? $# : 2))
[ "${1:-}" = "--" ] && shift
scratch=${KV_FUZZ_SCRATCH:-build-fuzz/scratch}

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is needed for libFuzzer (apt-get install clang)" >&2
  exit 1
fi
if [ "$target" = all ]; then
  mapfile -t targets < <(ls tests/fuzz/corpus)
else
  [ -d "tests/fuzz/corpus/$target" ] || { echo "fuzz: no target $target" >&2; exit 1; }
  targets=("$target")
fi

if [ "${KV_FUZZ_BUILD:-1}" != 0 ]; then
  cmake --preset fuzz >/dev/null
  nice -n 10 cmake --build build-fuzz -j2 --target "${targets[@]/#/fuzz_}"
fi

status=0
for t in "${targets[@]}"; do
  out="$scratch/$t"
  mkdir -p "$out/corpus" "$out/crashes"
  echo "== fuzz_$t for ${seconds}s (log, new inputs and crashes in $out)"
  # The first folder takes what libFuzzer adds; the checked-in seeds are only read.
  QT_QPA_PLATFORM=offscreen "build-fuzz/tests/fuzz/fuzz_$t" -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/crashes/" "$@" \
    "$out/corpus" "tests/fuzz/corpus/$t" >"$out/fuzz.log" 2>&1 || status=1
  grep -E '^#[0-9]+' "$out/fuzz.log" | tail -1 || true
  grep -E '^(Done|stat::number_of_executed_units)|ERROR: libFuzzer|SUMMARY' "$out/fuzz.log" || true
done
exit $status
