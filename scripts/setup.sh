#!/usr/bin/env bash
# Installs every build and test dependency that is missing (Debian 12), and the packages named as
# arguments. Quiet when all is there.
set -euo pipefail

packages=(
  g++ cmake make pkg-config git clang-format
  qt6-base-dev qt6-serialport-dev libgl-dev
  qt6-translations-l10n  # Qt's own texts in the window's languages (and the Windows zip's)
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libssl-dev
  libpq-dev   # the database client of the record a line of benches shares (docs/fleet.md)
  postgresql  # the server the tests of that record start in a temporary folder
  xvfb xauth iproute2 iputils-ping curl
  imagemagick x11-utils
  librsvg2-bin
  fonts-dejavu-core  # the sans font the window (and its layout test) measures texts in
)
packages+=("$@") # what a caller needs besides (scripts/package.sh: the packaging tools)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages: ${missing[*]}; run this script as root (it uses apt-get)" >&2
  exit 1
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
