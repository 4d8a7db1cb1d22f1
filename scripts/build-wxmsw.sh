#!/usr/bin/env bash
# Builds a static wxMSW for 64-bit Windows with MinGW-w64 from Debian's
# wxwidgets3.2 source package, with only what the dialog uses, and installs it
# in a cache outside the clone. Builds only when that cache entry is missing.
# Prints the install prefix (its bin/wx-config is what CMake wants) on stdout.
#
#   scripts/build-wxmsw.sh            # cache under ${XDG_CACHE_HOME:-~/.cache}/orvane
#   ORVANE_CACHE=/some/dir scripts/build-wxmsw.sh
set -euo pipefail

host=x86_64-w64-mingw32
cache=${ORVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvane}
jobs=${ORVANE_JOBS:-2}

# The library's default features, which are known to hold together (with
# everything off, wxMSW 3.2.2 does not compile), without the libraries that
# the dialog does not use: HTML, XRC, AUI, property grid, ribbon, rich text,
# styled text, web view, media, OpenGL, sockets, SVG output (it needs
# libpng); XML goes with expat. Debian strips the bundled zlib, libpng,
# libjpeg, libtiff and expat from its source, so none of them either: no image
# formats beyond the native icon and bitmap ones. A change here changes the
# cache entry's name, so it rebuilds.
flags=(
  --host=$host --with-msw --disable-shared --disable-debug_info --enable-optimise
  --without-zlib --without-libpng --without-libjpeg --without-libtiff --without-expat
  --without-regex --without-liblzma --without-libcurl --without-opengl --without-nanosvg
  --without-libmspack --disable-html --disable-webview --disable-xrc --disable-aui
  --disable-propgrid --disable-ribbon --disable-richtext --disable-stc --disable-mediactrl
  --disable-sockets --disable-webrequest --disable-secretstore --disable-svg
)

version=$(apt-cache showsrc wxwidgets3.2 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n1)
if [ -z "$version" ]; then
  echo "build-wxmsw: no wxwidgets3.2 source package known to apt (run scripts/setup-windows.sh)" >&2
  exit 1
fi
compiler=$($host-g++-posix --version | head -n1)
hash=$(printf '%s\n' "${flags[@]}" "$compiler" | sha256sum | cut -c1-12)
prefix=$cache/wxmsw-${version//[^A-Za-z0-9.+-]/_}-$hash

if [ -x "$prefix/bin/wx-config" ]; then
  echo "$prefix"
  exit 0
fi

echo "build-wxmsw: building wxMSW $version into $prefix (several minutes)" >&2
start=$(date +%s)
mkdir -p "$cache"
work=$(mktemp -d "$cache/wxmsw-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
(
  cd "$work"
  # Newer apt drops privileges to _apt, which cannot write everywhere.
  apt-get -q -o APT::Sandbox::User=root source --download-only "wxwidgets3.2=$version" >&2
  tar xf ./*.orig.tar.xz
  mkdir build
  cd build
  ../wxWidgets-*/configure --prefix="$work/install" \
    CC=$host-gcc-posix CXX=$host-g++-posix \
    "${flags[@]}" >configure.log 2>&1 \
    || { tail -n 40 configure.log >&2; exit 1; }
  make -j"$jobs" >make.log 2>&1 || { grep -B2 -A8 -m5 'error' make.log >&2; tail -n 20 make.log >&2; exit 1; }
  make install >install.log 2>&1 || { tail -n 20 install.log >&2; exit 1; }
)
# wx-config remembers its prefix: point it at the cache entry, then move the
# whole tree there in one step, so that a half-built entry never looks done.
sed -i "s|$work/install|$prefix|g" "$work/install/bin/wx-config" \
  "$work"/install/lib/wx/config/*
rm -rf "$prefix"
mv "$work/install" "$prefix"
echo "build-wxmsw: done in $(( $(date +%s) - start )) s" >&2
echo "$prefix"
