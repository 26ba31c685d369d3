#!/usr/bin/env bash
# Builds Qt 6.4.2 for 64-bit Windows (MinGW-w64) from Debian's qt6-base source package, once,
# into a cache folder outside the source tree, and prints that folder. Run as root on Debian 12
# (apt-get); takes about 45 minutes on 2 idle cores. scripts/windows.sh calls it when
# KELVAUP_QT_MINGW names no prebuilt Qt. Only Debian's packages are fetched.
#
#   bash scripts/windows-qt.sh [PREFIX]   (default: ${XDG_CACHE_HOME:-~/.cache}/kelvaup/qt6-mingw)
set -euo pipefail

prefix=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/kelvaup/qt6-mingw}
triple=x86_64-w64-mingw32
qt_version=6.4.2
if [ -f "$prefix/BUILDINFO.txt" ]; then
  echo "$prefix"
  exit 0
fi
[ "$(id -u)" -eq 0 ] || { echo "windows-qt: run as root (it uses apt-get)" >&2; exit 1; }
[ ! -e "$prefix" ] || [ -z "$(ls -A "$prefix")" ] \
  || { echo "windows-qt: $prefix holds an unfinished build; remove it and run again" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvaup-qt-mingw.XXXXXX")
srclist=/etc/apt/sources.list.d/kelvaup-debian-src.sources
cleanup() {
  local rc=$?
  rm -f "$srclist"
  [ $rc -eq 0 ] && rm -rf "$work" || echo "windows-qt: logs kept in $work" >&2
  exit $rc
}
trap cleanup EXIT
log() { echo "windows-qt: [$(date +%H:%M:%S)] $*" >&2; }

# Debian's source packages: the machine's own Debian sources, as deb-src.
export DEBIAN_FRONTEND=noninteractive
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$srclist"
else
  grep -E '^deb[[:space:]]' /etc/apt/sources.list | sed 's/^deb /deb-src /' \
    >"${srclist%.sources}.list"
  srclist=${srclist%.sources}.list
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends g++-mingw-w64-x86-64-posix \
  gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools cmake ninja-build \
  qt6-base-dev qt6-base-dev-tools xz-utils dpkg-dev >/dev/null
host_qt=$(dpkg-query -W -f='${Version}' qt6-base-dev)
case "$host_qt" in "$qt_version"*) ;; *) echo "windows-qt: host Qt is $host_qt, need $qt_version" >&2; exit 1 ;; esac

log "fetching Debian's qt6-base source"
mkdir -p "$work/src" && chmod 755 "$work" "$work/src"
(cd "$work/src" && apt-get source -qq qt6-base >/dev/null)
src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)
src_version=$(cd "$src" && dpkg-parsechangelog -SVersion)
case "$src_version" in "$qt_version"*) ;; *) echo "windows-qt: source is $src_version" >&2; exit 1 ;; esac
export SOURCE_DATE_EPOCH=$(cd "$src" && dpkg-parsechangelog -STimestamp)

# The +dfsg tarball drops the tablet header the Windows plug-in includes: Wine's LGPL one, from
# Debian's libwine-dev (unpacked only), with the few macros it expects from Wine.
if [ ! -e "$src/src/3rdparty/wintab/wintab.h" ]; then
  mkdir -p "$work/winedev" && chmod 755 "$work/winedev"
  (cd "$work/winedev" && apt-get download -qq libwine-dev >/dev/null 2>&1 && dpkg-deb -x libwine-dev_*.deb x)
  headers=$work/winedev/x/usr/include/wine/wine/windows
  wintab=$src/src/3rdparty/wintab
  mkdir -p "$wintab"
  cp "$headers/wintab.h" "$wintab/wine-wintab.h"
  cp "$headers/pktdef.h" "$wintab/pktdef.h"
  cat >"$wintab/wintab.h" <<'EOF'
/* Wintab for the MinGW-w64 build of Qt: Wine's LGPL-2.1+ header with the macros it expects. */
#ifndef KELVAUP_WINTAB_H
#define KELVAUP_WINTAB_H
#include <windows.h>
#ifndef WINELIB_NAME_AW
#  ifdef UNICODE
#    define WINELIB_NAME_AW(func) func##W
#  else
#    define WINELIB_NAME_AW(func) func##A
#  endif
#endif
#ifndef DECL_WINELIB_TYPE_AW
#  define DECL_WINELIB_TYPE_AW(type) typedef WINELIB_NAME_AW(type) type;
#endif
#ifndef API
#  define API WINAPI
#endif
#include "wine-wintab.h"
#endif
EOF
fi
# Qt 6.4.2 links its DirectWrite 3 font database only with Direct2D, which this build leaves out.
integration=$src/src/plugins/platforms/windows/qwindowsintegration.cpp
sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' "$integration"
[ "$(grep -c '^#if QT_CONFIG(directwrite3) && QT_CONFIG(direct2d)$' "$integration")" -eq 2 ]

toolchain=$work/mingw-w64-x86_64.cmake
cat >"$toolchain" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $triple-gcc-posix)
set(CMAKE_CXX_COMPILER $triple-g++-posix)
set(CMAKE_RC_COMPILER $triple-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triple)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

mkdir -p "$work/build" "$prefix"
cd "$work/build"
log "configuring (logs in $work)"
"$src/configure" -xplatform win32-g++ -qt-host-path /usr -prefix "$prefix" \
  -release -shared -nomake tests -nomake examples \
  -no-dbus -no-opengl -no-icu -no-openssl -no-feature-schannel \
  -qt-zlib -qt-pcre -qt-libpng -no-libjpeg -qt-harfbuzz -qt-freetype \
  -no-feature-sql -no-feature-printsupport -no-feature-direct2d -no-feature-androiddeployqt \
  -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >"$work/configure.log" 2>&1
log "building (about 45 minutes on 2 idle cores)"
start=$(date +%s)
nice cmake --build . --parallel "$(nproc)" >"$work/build.log" 2>&1
cmake --install . --strip >"$work/install.log" 2>&1
install -m 644 "$toolchain" "$prefix/lib/cmake/mingw-w64-x86_64.cmake"
sed -i "s|\"$toolchain\"|\"\${CMAKE_CURRENT_LIST_DIR}/../mingw-w64-x86_64.cmake\"|" \
  "$prefix/lib/cmake/Qt6/qt.toolchain.cmake"
echo "Qt $qt_version for $triple from Debian's qt6-base $src_version, built by scripts/windows-qt.sh" \
  >"$prefix/BUILDINFO.txt"
log "Qt built in $(( ($(date +%s) - start) / 60 )) min: $prefix"
echo "$prefix"
