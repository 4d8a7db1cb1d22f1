#!/usr/bin/env bash
# Builds Orvane for 64-bit Windows on Debian: orvane.exe and orvane-cli.exe
# (static, importing only system DLLs), the installer and the portable zip.
#
#   scripts/build-windows.sh                    # out/windows/orvane-<version>-setup.exe
#                                               # out/windows/orvane-<version>-win64.zip
#   ORVANE_WIN_TESTS=OFF scripts/build-windows.sh   # without the unit tests
#   scripts/build-windows.sh --libraries        # only wxMSW and GoogleTest
#
# wxMSW and GoogleTest are cross-built once into a cache outside the clone
# (${XDG_CACHE_HOME:-~/.cache}/orvane); a first run takes several minutes.
# Every compile goes through ccache, whose objects live in the same cache:
# the same sources built again, in this clone or another, take seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

host=x86_64-w64-mingw32
toolchain=$root/cmake/mingw-w64-x86_64.cmake
cache=${ORVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvane}
jobs=${ORVANE_JOBS:-2}
tests=${ORVANE_WIN_TESTS:-ON}
build=$root/build-win
out=$root/out/windows

libraries_only=0
[ "${1:-}" != --libraries ] || libraries_only=1

scripts/setup-windows.sh
wx=$(ORVANE_CACHE=$cache ORVANE_JOBS=$jobs scripts/build-wxmsw.sh)

# Paths below the clone or the cache are hashed relative to it, so that
# another clone finds the objects this one made.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_DIR=${CCACHE_DIR:-$cache/ccache} CCACHE_BASEDIR=$root
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# GoogleTest from Debian's googletest sources, cross-built once.
gtest_args=()
if [ "$tests" = ON ]; then
  version=$(dpkg-query -W -f='${Version}' googletest)
  key=$( { echo "$version"; $host-g++-posix --version | head -n1; cat "$toolchain"; } | sha256sum | cut -c1-12)
  gtest=$cache/gtest-mingw-${version//[^A-Za-z0-9.+-]/_}-$key
  if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
    echo "build-windows: cross-building GoogleTest $version" >&2
    mkdir -p "$cache"
    work=$(mktemp -d "$cache/gtest-build.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    cmake -S /usr/src/googletest -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$work/install" "${launcher[@]}" >/dev/null
    cmake --build "$work/build" -j "$jobs" >/dev/null
    cmake --install "$work/build" >/dev/null
    rm -rf "$gtest"
    mv "$work/install" "$gtest"
    rm -rf "$work"
    trap - EXIT
  fi
  gtest_args=(-DGTest_DIR="$gtest/lib/cmake/GTest")
fi
[ "$libraries_only" = 0 ] || exit 0

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DwxWidgets_CONFIG_EXECUTABLE="$wx/bin/wx-config" -DORVANE_FIND_ROOT_PATH="$wx" -DORVANE_BUILD_APP=ON -DORVANE_BUILD_TESTS="$tests" \
  "${gtest_args[@]}" "${launcher[@]}"
cmake --build "$build" -j "$jobs"

# What the user gets: stripped programs, the licence and the readme with
# Windows line ends (UTF-8 with a byte-order mark, for older Notepads).
version=$(sed -n 's/^project(Orvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
stage=$out/stage
rm -rf "$stage"
mkdir -p "$stage"
$host-strip -o "$stage/orvane.exe" "$build/app/orvane.exe"
$host-strip -o "$stage/orvane-cli.exe" "$build/cli/orvane-cli.exe"
cp res/orvane.ico "$stage/"
to_windows_text() { # file -> stdout, BOM and CR LF
  printf '\357\273\277'
  sed -e 's/\r$//' -e 's/$/\r/' "$1"
}
to_windows_text LICENSE >"$stage/LICENSE.txt"
sed "s/@VERSION@/$version/g" packaging/windows/LIESMICH.txt >"$stage/LIESMICH.in"
to_windows_text "$stage/LIESMICH.in" >"$stage/LIESMICH.txt"
rm "$stage/LIESMICH.in"

# The web edition rides along in the zip, for devices without the programs:
# the page that ORVANE_WEB_PAGE names (scripts/test.sh passes the one its
# build made), or else built here where Emscripten is installed.
zip_files=(orvane.exe orvane-cli.exe LICENSE.txt LIESMICH.txt)
page=${ORVANE_WEB_PAGE:-}
if [ -z "$page" ] && command -v emcmake >/dev/null 2>&1; then
  NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B "$root/build-web-wasm" -DCMAKE_BUILD_TYPE=Release >/dev/null
  NODE_PATH=/usr/share/nodejs cmake --build "$root/build-web-wasm" -j "$jobs"
  page=$root/build-web-wasm/web/orvane.html
fi
if [ -n "$page" ]; then
  cp "$page" "$stage/orvane.html"
  zip_files+=(orvane.html)
fi

installer=$out/orvane-$version-setup.exe
zipfile=$out/orvane-$version-win64.zip
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$installer" packaging/windows/orvane.nsi
rm -f "$zipfile"
(cd "$stage" && zip -q -X -9 "$zipfile" "${zip_files[@]}")

ls -l "$stage/orvane.exe" "$stage/orvane-cli.exe" "$installer" "$zipfile" | awk '{ print $5, $NF }' >&2
