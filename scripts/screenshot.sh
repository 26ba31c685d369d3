#!/usr/bin/env bash
# Starts the window in a virtual X display with a fresh configuration and saves docs/window.png.
# Usage: scripts/screenshot.sh [path/to/kelvaup]   (default: build/app/kelvaup, built when missing)
#        scripts/screenshot.sh --german-failed-flash
#          the German window after a flash the simulated box failed (a long status text),
#          saved as docs/window-de-failed.png
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = --german-failed-flash ]; then
  bash scripts/build.sh --target kv_window_shot
  config=$(mktemp -d)
  trap 'rm -rf "$config"' EXIT
  XDG_CONFIG_HOME=$config QT_QPA_PLATFORM=offscreen \
    build/tests/gui/http/kv_window_shot docs/window-de-failed.png
  echo "saved docs/window-de-failed.png"
  exit 0
fi

bin=${1:-build/app/kelvaup}
if [ ! -x "$bin" ]; then
  bash scripts/build.sh --target kelvaup
  bin=build/app/kelvaup
fi
version=$(sed -n 's/^project(KelvaUP VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
title="Universal KelvaUp V$version"

config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT

# One fake port path keeps the port list from being empty; nothing opens it.
XDG_CONFIG_HOME=$config KELVAUP_PORTS=$config/ttyBOX0 \
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    "$1" & app=$!
    shot=1
    for _ in $(seq 1 100); do   # at most 20 s for the window to appear
      id=$(xwininfo -root -tree | awk -v t="\"$2\":" "index(\$0, t) { print \$1; exit }")
      if [ -n "$id" ]; then
        sleep 1                 # let it paint
        import -window "$id" "png:$3" && shot=0
        break
      fi
      sleep 0.2
    done
    kill "$app" 2>/dev/null; wait "$app" 2>/dev/null
    exit $shot' _ "$(realpath "$bin")" "$title" docs/window.png.tmp
mv docs/window.png.tmp docs/window.png
echo "saved docs/window.png"
