#!/bin/sh
# Signs one Windows program or installer in place (Authenticode, SHA-256) with the certificate
# and key of the PKCS#12 file KELVAUP_SIGN_PFX; its password comes from KELVAUP_SIGN_PASSWORD
# and reaches osslsigncode through a file only this user can read, never on a command line.
# KELVAUP_SIGN_TIMESTAMP, when given, is the URL of a time-stamp server, so that the signature
# outlives the certificate. Called by CPack (the programs) and by makensis (the installer and
# its uninstaller); see docs/windows.md.
set -eu
file=${1:?usage: sign.sh FILE}
: "${KELVAUP_SIGN_PFX:?KELVAUP_SIGN_PFX names no certificate}"
umask 077
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%s' "${KELVAUP_SIGN_PASSWORD:-}" >"$work/password"
osslsigncode sign -pkcs12 "$KELVAUP_SIGN_PFX" -readpass "$work/password" -h sha256 \
  -n "KelvaUP" ${KELVAUP_SIGN_TIMESTAMP:+-ts "$KELVAUP_SIGN_TIMESTAMP"} \
  -in "$file" -out "$work/signed" >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
# Written back over the file, which keeps its place and permissions.
cat "$work/signed" >"$file"
