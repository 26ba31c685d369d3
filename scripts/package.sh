#!/usr/bin/env bash
# Builds the Debian package dist/kelvaup_VERSION_ARCH.deb with CPack (docs/packaging.md) and
# checks it: lintian (no errors), desktop-file-validate and appstreamcli validate. Installs what is
# missing first (as root, like setup.sh). Prints the package's path on the last line.
#   bash scripts/package.sh [--no-check]
set -euo pipefail
cd "$(dirname "$0")/.."
check=1
[ "${1:-}" = "--no-check" ] && check=0

tools=(dpkg-dev file xz-utils)
[ $check = 1 ] && tools+=(lintian desktop-file-utils appstream)
bash scripts/setup.sh "${tools[@]}"

# Reproducible dates (man pages, metainfo, changelog) from the commit; Debian's hardening flags.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"

dir=build-pkg
echo "package: configuring and building in $dir/ (the first time takes a few minutes)..."
mkdir -p "$dir"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >"$dir/configure.log" 2>&1 ||
  { cat "$dir/configure.log"; exit 1; }
# Only what the package holds; the tests and benchmarks are not built here.
cmake --build "$dir" -j"$(nproc)" --target kelvaup kelvaup-cli kelvabox-sim kv_packaging_files \
  >"$dir/build.log" 2>&1 || { grep -E 'error|Error' "$dir/build.log" | head -50; exit 1; }
(cd "$dir" && cpack -G DEB >cpack.log 2>&1) || { cat "$dir/cpack.log"; exit 1; }
deb=$(ls -t "$dir"/kelvaup_*.deb | head -1)
mkdir -p dist
mv "$deb" dist/
deb=dist/$(basename "$deb")

if [ $check = 1 ]; then
  echo "package: checking $deb"
  dpkg-deb -f "$deb" Package Version Architecture Section Installed-Size Depends Suggests |
    sed 's/^/    /'
  staged=$(mktemp -d)
  trap 'rm -rf "$staged"' EXIT
  dpkg-deb -x "$deb" "$staged"
  desktop-file-validate "$staged"/usr/share/applications/*.desktop
  echo "package: desktop-file-validate: ok"
  appstreamcli validate --no-net "$staged"/usr/share/metainfo/*.metainfo.xml
  # lintian: errors fail, warnings are listed (docs/packaging.md says which are left and why).
  lintian --fail-on error --info --display-level '>=warning' "$deb" || {
    echo "package: lintian found errors" >&2
    exit 1
  }
  echo "package: lintian: no errors"
fi
echo "package: $deb"
