#!/usr/bin/env bash
# Starts the window in a virtual X display with a fresh configuration and saves docs/window.png.
# Usage: scripts/screenshot.sh [path/to/kelvaup]   (default: build/app/kelvaup, built when missing)
#        scripts/screenshot.sh --german-failed-flash
#          the German window after a flash the simulated box failed (a long status text),
#          saved as docs/window-de-failed.png
#        scripts/screenshot.sh --station
#          the station against four simulated boxes at the serial line rate, saved as
#          docs/station.png
#        scripts/screenshot.sh --windows
#          the Windows program under Wine (built by scripts/windows.sh), saved as
#          docs/window-windows.png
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

if [ "${1:-}" = --station ]; then
  bash scripts/build.sh --target kv_station_shot
  config=$(mktemp -d)
  trap 'rm -rf "$config"' EXIT
  XDG_CONFIG_HOME=$config xvfb-run -a -s "-screen 0 1280x1024x24" \
    build/tests/gui/station/kv_station_shot docs/station.png
  echo "saved docs/station.png"
  exit 0
fi

# shoot PROGRAM... OUTPUT: the window of PROGRAM in a virtual display, saved as OUTPUT (PNG).
shoot() {
  local output=${*: -1}
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    title=$1 output=$2
    shift 2
    "$@" & app=$!
    shot=1
    for _ in $(seq 1 300); do   # at most 60 s for the window (Wine makes its prefix first)
      id=$(xwininfo -root -tree | awk -v t="\"$title\":" "index(\$0, t) { print \$1; exit }")
      if [ -n "$id" ]; then
        sleep 2                 # let it paint
        import -window "$id" "png:$output" && shot=0
        break
      fi
      sleep 0.2
    done
    kill "$app" 2>/dev/null; wait "$app" 2>/dev/null
    exit $shot' _ "$title" "$output.tmp" "${@:1:$#-1}"
  mv "$output.tmp" "$output"
  echo "saved $output"
}
version=$(sed -n 's/^project(KelvaUP VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
title="Universal KelvaUp V$version"

if [ "${1:-}" = --windows ]; then
  [ -x build-win/wine-run.sh ] || { echo "screenshot: run scripts/windows.sh first" >&2; exit 1; }
  # A Wine prefix of its own: fresh settings (they live in its registry).
  prefix=$(mktemp -d)
  trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null; rm -rf "$prefix"' EXIT
  WINEPREFIX=$prefix KELVAUP_PORTS=COM3 QT_QPA_PLATFORM=windows \
    shoot build-win/wine-run.sh build-win/app/kelvaup.exe docs/window-windows.png
  exit 0
fi

bin=${1:-build/app/kelvaup}
if [ ! -x "$bin" ]; then
  bash scripts/build.sh --target kelvaup
  bin=build/app/kelvaup
fi
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
# One fake port path keeps the port list from being empty; nothing opens it.
XDG_CONFIG_HOME=$config KELVAUP_PORTS=$config/ttyBOX0 shoot "$(realpath "$bin")" docs/window.png
