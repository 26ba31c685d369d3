#!/usr/bin/env bash
# The package test: builds the .deb (scripts/package.sh), installs it with apt-get into a fresh,
# minimal Debian 12 root (debootstrap --variant=minbase, in a chroot), uses it there with the
# installed files only, and removes it again, checking that nothing of it is left.
#
#   KELVAUP_PACKAGE_TEST=1 bash scripts/test.sh      (runs it after the other tests)
#   bash tests/package/install-test.sh [DEB]          (alone; DEB: test that package instead)
#
# Needs root (debootstrap, mount, chroot) and the Debian mirror. The fresh root is a copy of a
# base made once by debootstrap and kept in $KELVAUP_PACKAGE_TEST_BASE (default
# /var/tmp/kelvaup-bookworm-base; /tmp/kvfresh-base, made by ../shared/tools/fresh-debian.sh, is
# copied instead when it is there). The copy, its mounts and its processes are removed on every
# exit path.
set -uo pipefail
cd "$(dirname "$0")/../.."
here=tests/package

if [ "$(id -u)" -ne 0 ]; then
  echo "package-test: needs root (debootstrap, mount, chroot)" >&2
  exit 1
fi

root=
cleanup() {
  [ -n "$root" ] && [ -d "$root" ] || return 0
  # Processes still running inside the root (a simulator a failed step left behind).
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && kill -9 "${p#/proc/}" 2>/dev/null
  done
  # Every mount below the root, deepest first (dev/pts before dev).
  local m
  for m in $(awk -v r="$root/" 'index($2, r) == 1 { print $2 }' /proc/mounts | sort -r); do
    umount "$m" 2>/dev/null || umount -l "$m"
  done
  if awk -v r="$root/" 'index($2, r) == 1 { found = 1 } END { exit !found }' /proc/mounts; then
    echo "package-test: $root still has mounts; left in place" >&2
  else
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# 1. The package.
if [ $# -ge 1 ]; then
  deb=$1
else
  echo "package-test: building the package"
  out=$(bash scripts/package.sh 2>&1)
  rc=$?
  printf '%s\n' "$out" | sed 's/^/    /'
  [ $rc -eq 0 ] || { echo "package-test: scripts/package.sh failed"; exit 1; }
  deb=$(printf '%s\n' "$out" | sed -n 's/^package: \(dist\/.*\.deb\)$/\1/p' | tail -1)
fi
[ -f "$deb" ] || { echo "package-test: no package at '$deb'"; exit 1; }
version=$(dpkg-deb -f "$deb" Version)

# 2. A fresh Debian 12 root.
base=${KELVAUP_PACKAGE_TEST_BASE:-/var/tmp/kelvaup-bookworm-base}
[ -x /tmp/kvfresh-base/bin/bash ] && [ -z "${KELVAUP_PACKAGE_TEST_BASE:-}" ] && base=/tmp/kvfresh-base
if [ ! -x "$base/bin/bash" ]; then
  command -v debootstrap >/dev/null || {
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap
  } >/dev/null 2>&1
  mirror=$(awk '/^URIs/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null)
  echo "package-test: debootstrap of Debian 12 (minbase) into $base, once"
  rm -rf "$base.new"
  debootstrap --variant=minbase bookworm "$base.new" "${mirror:-http://deb.debian.org/debian}" \
    >/tmp/kelvaup-debootstrap.log 2>&1 ||
    { echo "package-test: debootstrap failed (/tmp/kelvaup-debootstrap.log)"; exit 1; }
  mv "$base.new" "$base"
fi
root=$(mktemp -d /tmp/kelvaup-pkgtest.XXXX)
cp -a "$base/." "$root/"
cp /etc/resolv.conf "$root/etc/resolv.conf"
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  cp /etc/apt/sources.list.d/debian.sources "$root/etc/apt/sources.list.d/"
  rm -f "$root/etc/apt/sources.list" # the same mirror twice would only warn
fi
for m in proc sys dev dev/pts; do mount --bind "/$m" "$root/$m" || exit 1; done
mkdir -p "$root/kvtest"
cp "$deb" "$here/inside-root.sh" "$here/check-manpage.sh" "$here/check-completion.sh" \
  "$root/kvtest/"
echo "package-test: fresh Debian 12 root at $root (from $base)"

# 3. Install, use, remove: all inside the root.
# In the background, so that a signal runs the clean-up at once rather than after the chroot.
chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
  /bin/bash /kvtest/inside-root.sh "$(basename "$deb")" "$version" </dev/null &
wait $!
read -r passed failed <"$root/kvtest/result" 2>/dev/null || { passed=0 failed=1; }
left=$(for p in /proc/[0-9]*; do
  [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && tr '\0' ' ' <"$p/cmdline" && echo
done)
if [ -z "$left" ]; then
  echo "ok   no process is left in the root"; passed=$((passed + 1))
else
  echo "FAIL processes left in the root:"; printf '       %s\n' "$left"; failed=$((failed + 1))
fi
echo "package-test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
