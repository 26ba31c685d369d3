#!/usr/bin/env bash
# The installer under Wine, in a Wine prefix of its own (a fresh user): an older version is
# installed silently, then this one over it, signed with a throwaway certificate made here;
# the signatures of the installer, the programs and the uninstaller are checked with
# osslsigncode; the installed kelvaup-cli.exe tells its version and flashes the simulated box
# over COM12 byte for byte; the silent uninstall leaves no file of ours in the install folder,
# no Start-menu entry and no entry among the installed programs, and keeps the user's
# settings. Called by scripts/windows.sh with the Windows build folder; the last line is
# "windows-install: N passed, M failed".
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:?usage: windows-install.sh BUILD-WIN-FOLDER}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

work=$(mktemp -d /tmp/kelvaup-install.XXXX)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
check() { # check TEXT COMMAND...: one finding, told either way
  local text=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "windows-install: ok: $text"
  else
    failed=$((failed + 1))
    echo "windows-install: FAILED: $text" >&2
  fi
}
# pack DEST [cpack -D ...]: the installer of this build, into DEST.
pack() {
  local dest=$1
  shift
  (cd "$build" && cpack -G NSIS -B "$dest" "$@" >"$dest.log" 2>&1) || { cat "$dest.log" >&2; return 1; }
  ls "$dest"/kelvaup-*-win64-setup.exe
}
wine_wait() { wine "$@"; wineserver -w; }
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\KelvaUP'
settings='HKCU\Software\KelvaMultimedia\KelvaUp'
has_key() { wine reg query "$@" >/dev/null 2>&1; }
reg_value() { wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v v="$2" '$1 == v {print $3}'; }

# A throwaway certificate: made here, used once, removed with the work folder.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=KelvaUP throwaway test" \
  -keyout "$work/key.pem" -out "$work/cert.pem" >/dev/null 2>&1
export KELVAUP_SIGN_PASSWORD=throwaway-$RANDOM$RANDOM
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/test.pfx" \
  -passout env:KELVAUP_SIGN_PASSWORD
# The test's own signing only: neither a certificate nor a time-stamp server of the caller's.
unset KELVAUP_SIGN_TIMESTAMP
older=$(KELVAUP_SIGN_PFX='' pack "$work/older" -D CPACK_PACKAGE_VERSION=0.9.0.0)
newer=$(KELVAUP_SIGN_PFX=$work/test.pfx pack "$work/newer")
if KELVAUP_SIGN_PFX=$work/test.pfx KELVAUP_SIGN_PASSWORD=wrong pack "$work/wrong" >/dev/null 2>&1; then
  wrong=packed
else
  wrong=refused
fi
check "a wrong certificate password stops the packing" test "$wrong" = refused
verify() { osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >"$work/verify.log" 2>&1; }
check "the installer is signed" verify "$newer"
check "an installer made without KELVAUP_SIGN_PFX is not signed" bash -c "! osslsigncode verify -in '$older' >/dev/null 2>&1"

echo "windows-install: a fresh Wine prefix"
wineboot -i >/dev/null 2>&1
wineserver -w
appdata=$(winepath -u "$(wine cmd /c echo %LOCALAPPDATA% | tr -d '\r')")
roaming=$(winepath -u "$(wine cmd /c echo %APPDATA% | tr -d '\r')")
inst=$appdata/Programs/KelvaUP
menu="$roaming/Microsoft/Windows/Start Menu/Programs/KelvaUP"

wine_wait "$older" /S
check "the older version is installed" test "$(reg_value "$key" DisplayVersion)" = 0.9.0.0
wine reg add "$settings" /v ComPort /d COM12 /f >/dev/null 2>&1
wine_wait "$newer" /S
check "the new version replaced it in place" test "$(reg_value "$key" DisplayVersion)" = "$version"
check "into the user's programs folder" test -f "$inst/bin/kelvaup.exe" -a -f "$inst/bin/kelvaup-cli.exe"
check "Start-menu entries for the window and the station" \
  test -f "$menu/KelvaUP.lnk" -a -f "$menu/KelvaUP Station.lnk"
# The link keeps its arguments in UTF-16.
check "the station's entry starts kelvaup --station" \
  bash -c "tr -d '\\0' <'$menu/KelvaUP Station.lnk' | grep -q -- --station"
check "an entry among the installed programs with its silent uninstall" \
  bash -c "wine reg query '$key' /v QuietUninstallString 2>/dev/null | grep -q 'uninstall.exe\" /S'"
for file in bin/kelvaup.exe bin/kelvaup-cli.exe uninstall.exe; do
  check "$file is signed" verify "$inst/$file"
done
shown=$(wine "$inst/bin/kelvaup-cli.exe" --version | tr -d '\r')
check "the installed kelvaup-cli.exe --version says $version" grep -q "$version" <<<"$shown"
if bash "$root/scripts/windows-flash.sh" "$build" "$inst/bin/kelvaup-cli.exe"; then
  check "the installed kelvaup-cli.exe flashed the simulated box over COM12" true
else
  check "the installed kelvaup-cli.exe flashed the simulated box over COM12" false
fi

wine_wait "$inst/uninstall.exe" /S
left=$(find "$inst" -type f 2>/dev/null | head -5 || true)
check "the uninstall left no file in the install folder${left:+: $left}" test -z "$left"
check "nor the Start-menu entries" test ! -e "$menu"
check "nor the entry among the installed programs" bash -c "! wine reg query '$key' >/dev/null 2>&1"
check "the user's settings stay" test "$(reg_value "$settings" ComPort)" = COM12

echo "windows-install: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
