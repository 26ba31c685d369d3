#!/usr/bin/env bash
# The main job without hardware: a simulated KV41 box on a pseudo-terminal is flashed with a
# sample image by kelvaup-cli, its flash is backed up, and the backup is checked against the
# image. With --gui the window opens on the same simulated box instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
echo "demo: building (first time takes a few minutes)..."
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" --target kelvaup kelvaup-cli kelvabox-sim >/dev/null

work=$(mktemp -d /tmp/kelvaup-demo.XXXX)
sim_pid=
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

./build/sim/kelvabox-sim --model KV41 --link "$work/tty" --state-dir "$work/box" --udp-port 0 \
  --udp-peer-port 0 --http-port 0 --exit-after 900 >"$work/sim.out" 2>"$work/sim.log" &
sim_pid=$!
for _ in $(seq 50); do grep -q ready "$work/sim.out" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$work/sim.out" || { echo "demo: the simulated box did not start"; cat "$work/sim.log"; exit 1; }
echo "demo: a simulated KV41 box is wired to $work/tty"

if [ "${1:-}" = "--gui" ]; then
  echo "demo: pick $work/tty as the port, press Connect, and flash or back up as you like"
  KELVAUP_PORTS="$work/tty" ./build/app/kelvaup
  exit 0
fi

cli=./build/cli/kelvaup-cli
head -c 1048576 /dev/urandom >"$work/sample.img"
echo "demo: flashing a 1 MiB sample image..."
"$cli" --port "$work/tty" --switch-on-timeout 30 flash "$work/sample.img"
kill -USR1 "$sim_pid" # switch the box off and on: the boot ROM greets the next connection
echo "demo: backing the flash up..."
"$cli" --port "$work/tty" --switch-on-timeout 30 backup "$work/backup.bin"

size=$(stat -c %s "$work/sample.img")
if cmp -s -n "$size" "$work/sample.img" "$work/backup.bin"; then
  echo "demo: SUCCESS - the box was flashed with the sample image, and the backup read back from"
  echo "      the box holds exactly that image ($(stat -c %s "$work/backup.bin") bytes backed up)."
else
  echo "demo: FAILED - the backup does not hold the image that was flashed"
  exit 1
fi
