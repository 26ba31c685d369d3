#!/usr/bin/env bash
# Has the Windows build write a box's line into a PostgreSQL server on Linux over 127.0.0.1: the
# test server of the Linux build (fleet-test-server, as nobody when run as root) and the test
# test_fleet_given_server.exe under Wine, with the server's URI and password file; then has
# kelvaup-cli.exe report read it back, and checks from Linux that the line is there. Called by scripts/windows.sh with the Windows build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: windows-fleet.sh BUILD-WIN-FOLDER}
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
cmake --preset default >/dev/null
nice cmake --build --preset default --target fleet-test-server -j6 >/dev/null

work=$(mktemp -d /tmp/kelvaup-wine-fleet.XXXX)
server_pid=
cleanup() {
  # Its standard input ends: the server stops and its folder goes.
  exec 3>&- 2>/dev/null || true
  [ -n "$server_pid" ] && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/in"
build/tests/integration/fleet/fleet-test-server <"$work/in" >"$work/out" 2>"$work/err" &
server_pid=$!
exec 3>"$work/in"
for _ in $(seq 600); do
  [ "$(wc -l <"$work/out")" -ge 2 ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
[ "$(wc -l <"$work/out")" -ge 2 ] || { echo "windows-fleet: no test server:" >&2; cat "$work/err" >&2; exit 1; }
uri=$(sed -n 1p "$work/out")
passwords=$(sed -n 2p "$work/out")
echo "windows-fleet: the record $uri"

KELVAUP_TEST_RECORD=$uri PGPASSFILE="Z:$passwords" \
  "$build/wine-run.sh" "$build/tests/unit/fleet/test_fleet_given_server.exe" | tr -d '\r' |
  grep -E '^\[ *(OK|FAILED|SKIPPED|PASSED) *\]'
# The user's path on Windows: kelvaup-cli.exe reads the line back from the Linux server.
report=$(PGPASSFILE="Z:$passwords" "$build/wine-run.sh" "$build/cli/kelvaup-cli.exe" report --json \
  --record "$uri" | tr -d '\r')
grep -q '"bench":"windows-test"' <<<"$report" ||
  { echo "windows-fleet: FAILED, kelvaup-cli.exe report: $report" >&2; exit 1; }
echo "windows-fleet: kelvaup-cli.exe report reads it back"
exec 3>&-
wait "$server_pid"
server_pid=
if grep -q '^lines from windows-test: 1$' "$work/out"; then
  echo "windows-fleet: the Linux server holds the line kelvaup's Windows build wrote"
else
  echo "windows-fleet: FAILED, the server holds: $(sed -n 3p "$work/out")" >&2
  cat "$work/err" >&2
  exit 1
fi
