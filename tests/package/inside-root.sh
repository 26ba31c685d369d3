#!/bin/bash
# Runs inside the fresh Debian 12 root of tests/package/install-test.sh, as root there:
#   inside-root.sh DEB VERSION      (DEB in /kvtest)
# installs the package with apt-get, uses the installed programs only (as a user in the group
# dialout, not as root), then removes it and checks that nothing of it is left.
set -u
deb=$1 version=$2
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
cd /kvtest
passed=0 failed=0
ok() { echo "ok   $1"; passed=$((passed + 1)); }
bad() { echo "FAIL $1"; failed=$((failed + 1)); }
# check WHAT COMMAND...: runs the command, shows the tail of its output when it fails.
check() {
  local what=$1; shift
  if "$@" >/kvtest/step.log 2>&1; then ok "$what"; else
    bad "$what"; tail -25 /kvtest/step.log | sed 's/^/       /'
  fi
}
as_user() { runuser -u kvuser -- env HOME=/home/kvuser PATH=/usr/bin:/bin LC_ALL=C.UTF-8 "$@"; }
snapshot() { # FILE: every file and folder of the system, less the ones that change by themselves
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
    -o -path /kvtest -o -path /var/lib/apt/lists -o -path /var/cache -o -path /var/log \
    -o -path /var/lib/dpkg -o -path /var/lib/apt \) -prune -o -print | sort >"$1"
}

echo "package-test: inside: $(. /etc/os-release; echo "$PRETTY_NAME"), $(dpkg-query -W -f='${Package}\n' | wc -l) packages"
apt-get update -qq >/kvtest/apt-update.log 2>&1 || { cat /kvtest/apt-update.log; exit 1; }
useradd -m -G dialout kvuser # a user as a desktop has one; the serial group as the docs say
dpkg-query -W -f='${Package}\n' | sort >/kvtest/packages-before
snapshot /kvtest/files-before

# Install: "apt-get install ./kelvaup_VERSION_ARCH.deb", nothing else done first.
check "apt-get install ./$deb" apt-get install -y "./$deb"
echo "       $(grep -c '^Setting up' /kvtest/step.log) packages set up (kelvaup and what it needs)"
dpkg -L kelvaup >/kvtest/package-files 2>/dev/null

check "kelvaup-cli --version prints 'kelvaup-cli $version'" \
  bash -c "[ \"\$(runuser -u kvuser -- kelvaup-cli --version)\" = 'kelvaup-cli $version' ]"
as_user kelvaup-cli --version | sed 's/^/       /'
check "kelvabox-sim --help" bash -c "runuser -u kvuser -- kelvabox-sim --help | grep -q '^Usage: kelvabox-sim'"
check "the desktop entry, icons, metainfo, man pages and completion are installed" bash -c '
  for f in /usr/share/applications/org.kelvaup.kelvaup.desktop \
           /usr/share/metainfo/org.kelvaup.kelvaup.metainfo.xml \
           /usr/share/icons/hicolor/scalable/apps/kelvaup.svg \
           /usr/share/icons/hicolor/{16x16,22x22,24x24,32x32,48x48,64x64,128x128,256x256}/apps/kelvaup.png \
           /usr/share/man/man1/{kelvaup,kelvaup-cli,kelvabox-sim}.1.gz \
           /usr/share/bash-completion/completions/kelvaup-cli \
           /usr/share/doc/kelvaup/{copyright,changelog.gz,README.Debian} /usr/share/kelvaup/README; do
    [ -s "$f" ] || { echo "missing: $f"; exit 1; }
  done'
check "bash completion of the installed kelvaup-cli" \
  as_user bash /kvtest/check-completion.sh /usr/share/bash-completion/completions/kelvaup-cli kelvaup-cli

# The demo (scripts/demo.sh) with the installed programs, as the user: a simulated KV41 box is
# flashed with a sample image, switched off and on, and backed up; the backup holds the image.
cat >/kvtest/demo.sh <<'EOF'
set -eu
work=$(mktemp -d /tmp/kelvaup-demo.XXXX)
kelvabox-sim --model KV41 --link "$work/tty" --state-dir "$work/box" --udp-port 0 \
  --udp-peer-port 0 --http-port 0 --exit-after 300 >"$work/sim.out" 2>"$work/sim.log" &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do grep -q ready "$work/sim.out" && break; sleep 0.1; done
cat "$work/sim.out"
head -c 1048576 /dev/urandom >"$work/sample.img"
kelvaup-cli --port "$work/tty" --switch-on-timeout 30 flash "$work/sample.img" --yes
kill -USR1 $sim
kelvaup-cli --port "$work/tty" --switch-on-timeout 30 backup "$work/backup.bin"
cmp -n "$(stat -c %s "$work/sample.img")" "$work/sample.img" "$work/backup.bin"
echo "the backup holds the flashed image ($(stat -c %s "$work/backup.bin") bytes backed up)"
EOF
check "demo: kelvabox-sim KV41, kelvaup-cli flash 1 MiB, power-cycle, backup, compare" \
  as_user bash /kvtest/demo.sh
grep -E '^(ready|the backup)' /kvtest/step.log | sed 's/^/       /'

# The window, offscreen, for five seconds: it must still be running then.
check "kelvaup runs offscreen for 5 s" as_user bash -c '
  export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$(mktemp -d) KELVAUP_PORTS=/tmp/ttyBOX0
  timeout 5 kelvaup; rc=$?; rm -rf "$XDG_CONFIG_HOME"
  [ $rc -eq 124 ] || { echo "kelvaup ended early with $rc"; exit 1; }'
grep -v '^$' /kvtest/step.log | head -5 | sed 's/^/       kelvaup said: /'

# man: install man-db (not a dependency of ours), then what `man` shows must name the commands and
# options of --help.
check "apt-get install man-db (for the man page check)" apt-get install -y --no-install-recommends man-db
for program in kelvaup-cli kelvabox-sim; do
  check "man $program shows the commands and options of $program --help" bash -c "
    MANWIDTH=120 LC_ALL=C man $program 2>/dev/null | bash /kvtest/check-manpage.sh --rendered $program -"
  tail -1 /kvtest/step.log | sed 's/^/       /'
done
check "man kelvaup" bash -c 'LC_ALL=C man kelvaup 2>/dev/null | grep -q dialout'

# Remove: purge the package, then what came with it; the system must be as before.
check "apt-get purge kelvaup" apt-get purge -y kelvaup man-db
# Whatever came with them goes too, even what a package of the base system suggests or
# recommends (debootstrap marks none of the base system as automatic, so none of it goes).
check "apt-get autoremove --purge (what came with it)" apt-get autoremove --purge -y \
  -o APT::AutoRemove::RecommendsImportant=false -o APT::AutoRemove::SuggestsImportant=false
check "dpkg knows no kelvaup any more" bash -c '! dpkg-query -W -f="\${Status}" kelvaup 2>/dev/null | grep -q installed'
check "no file of the package is left" bash -c '
  left=0
  while read -r f; do
    grep -qxF "$f" /kvtest/files-before && continue # a folder that was there before (/usr/bin)
    [ -e "$f" ] && { echo "left: $f"; left=1; }
  done </kvtest/package-files
  exit $left'
check "the installed packages are the ones from before" bash -c '
  dpkg-query -W -f="\${Package}\n" | sort | diff /kvtest/packages-before -'
snapshot /kvtest/files-after
# What maintainer scripts of the dependencies made outside dpkg's lists (systemd-tmpfiles folders,
# for one) is theirs to leave; nothing new may name the package.
comm -13 /kvtest/files-before /kvtest/files-after >/kvtest/files-new
check "no file or folder naming kelvaup is left anywhere" bash -c '! grep -i kelva /kvtest/files-new'
[ -s /kvtest/files-new ] && sed 's/^/       left by the purged dependencies, not by kelvaup: /' /kvtest/files-new

# The caller checks that no process is left in the root, and prints the total.
echo "$passed $failed" >/kvtest/result
