#!/usr/bin/env bash
# Flashes the simulated box (the Linux kelvabox-sim) from kelvaup-cli.exe under Wine, once over a
# COM port (COM12: Wine's link to the simulator's pseudo-terminal, a number above 9 on purpose)
# and once over UDP (the box in a network namespace of its own; needs root), and checks the
# simulator's flash byte for byte. Called by scripts/windows.sh with the Windows build folder.
# Given an installed kelvaup-cli.exe (scripts/windows-install.sh), it flashes over COM12 with
# that one, started by Wine alone: the installed program finds its libraries by itself.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: windows-flash.sh BUILD-WIN-FOLDER [INSTALLED-KELVAUP-CLI.EXE]}
installed=${2:-}
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
cmake --preset default >/dev/null
nice cmake --build --preset default --target kelvabox-sim -j"$(nproc)" >/dev/null
sim=$PWD/build/sim/kelvabox-sim
if [ -n "$installed" ]; then
  cli=$installed
  run=(env WINEDEBUG=-all wine)
else
  cli=$build/cli/kelvaup-cli.exe
  run=("$build/wine-run.sh")
fi

work=$(mktemp -d /tmp/kelvaup-wine.XXXX)
sim_pid=
netns_made=
# Named after this run, so that two runs at once (two worktrees) each have their own.
ns_pc=kvwin-pc-$$
ns_box=kvwin-box-$$
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
  wait 2>/dev/null || true
  rm -f "$WINEPREFIX/dosdevices/com12"
  # No server left to end is no failure (errexit holds in this trap too).
  wineserver -k >/dev/null 2>&1 || true
  [ -n "$netns_made" ] && { ip netns del "$ns_box" 2>/dev/null; ip netns del "$ns_pc" 2>/dev/null; }
  rm -rf "$work"
}
trap cleanup EXIT

# restart_wine [prefix command...]: Wine's server, quiet, where its sockets should live.
restart_wine() {
  wineserver -k >/dev/null 2>&1 || true
  "$@" wineserver -p5 >/dev/null 2>&1
}

# start_box NAME [prefix command...]: a KV41 on a pseudo-terminal that Wine knows as COM12.
start_box() {
  local name=$1
  shift
  "$@" "$sim" --model KV41 --link "$work/$name.tty" --state-dir "$work/$name" --udp-port 0 \
    --udp-peer-port 0 --http-port 0 --exit-after 600 ${box_ip:+--ip "$box_ip" --udp-port 19286 \
    --udp-peer-port 19286} >"$work/$name.out" 2>"$work/$name.log" &
  sim_pid=$!
  for _ in $(seq 100); do grep -q ready "$work/$name.out" 2>/dev/null && break; sleep 0.1; done
  grep -q ready "$work/$name.out" || { cat "$work/$name.log"; return 1; }
  ln -sfn "$(readlink -f "$work/$name.tty")" "$WINEPREFIX/dosdevices/com12"
}

# check_flash NAME: the image is at the start of the box's flash, byte for byte.
check_flash() {
  local name=$1
  kill "$sim_pid" && wait "$sim_pid" || true
  sim_pid=
  if cmp -n "$(stat -c %s "$work/image.bin")" "$work/image.bin" "$work/$name/flash.bin"; then
    echo "windows-flash: $name: the box's flash holds the image byte for byte"
  else
    echo "windows-flash: $name: FAILED, the box's flash differs from the image" >&2
    return 1
  fi
}

head -c 524288 /dev/urandom >"$work/image.bin"

echo "windows-flash: over COM12"
restart_wine
start_box serial
"${run[@]}" "$cli" --port COM12 --switch-on-timeout 30 flash "Z:$work/image.bin" | tr -d '\r'
check_flash serial
[ -z "$installed" ] || exit 0

if [ "$(id -u)" -ne 0 ] || ! command -v ip >/dev/null; then
  echo "windows-flash: over UDP skipped: it needs root to make the box's network namespace"
  exit 0
fi
echo "windows-flash: over UDP (the box at 10.213.9.2 in a network namespace)"
netns_made=1
# in_netns NS COMMAND...: joins only the namespace's network (`ip netns exec` and `ip -n` also
# remount / and /sys, which a chroot without mounts of its own refuses).
in_netns() { local ns=$1; shift; nsenter --net="/run/netns/$ns" "$@"; }
ip netns add "$ns_pc"
ip netns add "$ns_box"
# The links' names are the namespaces' own: made in the PC's, one end then moved to the box's.
in_netns "$ns_pc" ip link add kvwin-pc0 type veth peer name kvwin-box0
in_netns "$ns_pc" ip link set kvwin-box0 netns "$ns_box"
in_netns "$ns_pc" ip addr add 10.213.9.1/30 dev kvwin-pc0
in_netns "$ns_box" ip addr add 10.213.9.2/30 dev kvwin-box0
in_netns "$ns_box" ip link set kvwin-box0 address 02:4b:56:00:00:01
for end in pc box; do
  ns=ns_$end
  in_netns "${!ns}" ip link set lo up
  in_netns "${!ns}" ip link set "kvwin-${end}0" up
done
box_ip=10.213.9.2 start_box udp in_netns "$ns_box"
# Wine's sockets live in its server: a server started in the PC's namespace.
restart_wine in_netns "$ns_pc"
in_netns "$ns_pc" "${run[@]}" "$cli" --port COM12 --switch-on-timeout 30 \
  --network --pc-ip 10.213.9.1 --box-ip 10.213.9.2 flash "Z:$work/image.bin" | tr -d '\r'
restart_wine
check_flash udp
