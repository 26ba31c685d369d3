#!/usr/bin/env bash
# Installs what is missing and builds the normal tree (build/). Prints the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)" "$@" >/dev/null
