#!/usr/bin/env bash
# Installs what is missing and builds the normal tree (build/, the CMake preset "default").
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" "$@" >/dev/null
