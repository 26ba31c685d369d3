#!/usr/bin/env bash
# The Windows programs, built on this Debian 12 machine and tested under Wine (docs/windows.md):
# installs what it needs (as root), takes the Qt for MinGW named by KELVAUP_QT_MINGW (its
# .tar.xz or an unpacked folder) or builds one once (scripts/windows-qt.sh), builds
# kelvaup.exe, kelvaup-cli.exe and the unit tests, runs the tests under Wine (and says which
# cannot run there, and why), flashes the simulated box from kelvaup-cli.exe over a COM port
# and over UDP, packs dist/kelvaup-<version>-win64.zip and the installer
# dist/kelvaup-<version>-win64-setup.exe (signed when KELVAUP_SIGN_PFX names a PKCS#12 file,
# its password in KELVAUP_SIGN_PASSWORD), and tests the installer under Wine
# (scripts/windows-install.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
started=$(date +%s)
log() { echo "windows: [$(( $(date +%s) - started ))s] $*"; }

bash scripts/setup.sh g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 \
  libz-mingw-w64-dev googletest qt6-translations-l10n ninja-build xz-utils nsis osslsigncode \
  openssl

cache=${XDG_CACHE_HOME:-$HOME/.cache}/kelvaup
# unpacked GIVEN NAME MARK: the folder GIVEN names, or the tree NAME/ of the .tar.xz GIVEN names,
# unpacked once into the cache (again when its file MARK is missing: an unpacking cut short).
unpacked() {
  local given=$1 name=$2 mark=$3 sum
  if [ -d "$given" ]; then
    (cd "$given" && pwd)
    return
  fi
  sum=$(sha256sum "$given" | cut -c1-16)
  if [ ! -f "$cache/$name-$sum/$name/$mark" ]; then
    log "unpacking $given" >&2
    rm -rf "$cache/$name-$sum" && mkdir -p "$cache/$name-$sum"
    tar -xJf "$given" -C "$cache/$name-$sum"
  fi
  echo "$cache/$name-$sum/$name"
}

# Qt for MinGW: a prebuilt one, unpacked once into the cache, or one built here.
given=${KELVAUP_QT_MINGW:-}
if [ -z "$given" ]; then
  log "no KELVAUP_QT_MINGW: building Qt for MinGW once (about 45 minutes on 2 cores)"
  qt=$(bash scripts/windows-qt.sh "$cache/qt6-mingw")
else
  qt=$(unpacked "$given" qt6-mingw lib/cmake/Qt6/qt.toolchain.cmake)
fi
[ -f "$qt/lib/cmake/Qt6/qt.toolchain.cmake" ] || { echo "windows: no Qt for MinGW in $qt" >&2; exit 1; }

# The database client for MinGW (docs/fleet.md): KELVAUP_LIBPQ_MINGW names its .tar.xz or an
# unpacked folder; without it, the one in the shared folder beside the checkout.
given=${KELVAUP_LIBPQ_MINGW:-}
for shared in "$root/../shared" "$root/../../shared"; do
  [ -z "$given" ] && [ -f "$shared/libpq-mingw/libpq15-mingw-w64-x86_64.tar.xz" ] &&
    given=$shared/libpq-mingw/libpq15-mingw-w64-x86_64.tar.xz
done
[ -n "$given" ] && libpq=$(unpacked "$given" libpq-mingw include/libpq-fe.h)
[ -f "${libpq:-}/include/libpq-fe.h" ] || {
  echo "windows: no libpq for MinGW: give KELVAUP_LIBPQ_MINGW (its .tar.xz or folder)" >&2; exit 1; }

log "building (Qt: $qt, libpq: $libpq)"
export KELVAUP_QT_MINGW_PREFIX=$qt
cmake --preset windows -DKV_LIBPQ_MINGW="$libpq" >/dev/null
nice cmake --build --preset windows -j"$(nproc)"

build=$root/build-win
export WINEPREFIX=$build/wineprefix
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  log "making the Wine prefix"
  WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1
  wineserver -w
fi

log "unit tests under Wine"
ctest --preset windows
log "what cannot run under Wine, and why:"
ctest --preset windows -L linux_only -V 2>/dev/null | awk '
  /^[0-9]+: Linux only, skipped on Windows: / {
    n = $1; sub(/:$/, "", n); sub(/^[0-9]+: Linux only, skipped on Windows: /, ""); why[n] = $0 }
  match($0, /Test +#[0-9]+: [^ ]+/) {
    split(substr($0, RSTART, RLENGTH), part, /#|: /); print "  " part[3] ": " why[part[2]] }'

log "end-to-end flashes under Wine"
bash scripts/windows-flash.sh "$build"

log "a box's line from Wine into the Linux test database"
bash scripts/windows-fleet.sh "$build"

log "packing the zip and the installer${KELVAUP_SIGN_PFX:+, signed with $KELVAUP_SIGN_PFX}"
mkdir -p dist
rm -f dist/kelvaup-*-win64.zip dist/kelvaup-*-win64-setup.exe
(cd "$build" && cpack -G "ZIP;NSIS" -B "$root/dist" >/dev/null)
rm -rf dist/_CPack_Packages
zip=$(ls dist/kelvaup-*-win64.zip)
setup=$(ls dist/kelvaup-*-win64-setup.exe)

log "the installer under Wine"
bash scripts/windows-install.sh "$build"
log "done: $zip ($(du -h "$zip" | cut -f1)), $setup ($(du -h "$setup" | cut -f1)); kelvaup-cli.exe --version: $(
  "$build/wine-run.sh" "$build/cli/kelvaup-cli.exe" --version | tr -d '\r')"
