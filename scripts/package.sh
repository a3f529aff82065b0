#!/usr/bin/env bash
# Builds the Debian package (build-package/korvelin_VERSION_ARCH.deb) from a release build with
# Debian's hardening flags, runs lintian on it, and checks it without installing it
# (scripts/check_package.sh). Run as root on a fresh machine, it installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh --package

build=build-package
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CXXFLAGS="$CXXFLAGS $CPPFLAGS"
# The install prefix is the package's: the program looks for its modules there too.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVELIN_TESTS=OFF \
  -DKORVELIN_WERROR=ON -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" -j "${KORVELIN_JOBS:-$(nproc)}"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/*.deb)
echo "Built $deb"

# lintian: errors fail the build; its warnings are shown.
lintian --info --display-level ">=warning" "$deb" || lintian_failed=1
if [ -n "${lintian_failed:-}" ]; then
  echo "lintian found errors in $deb" >&2
  exit 1
fi
scripts/check_package.sh "$deb"
