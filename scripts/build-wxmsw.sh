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

# Only what the dialog uses, on top of --disable-all-features: the log and
# its message box, the clipboard and its text data object, the controls of the
# dialog (button, text field, static text), the system menu's close box, the
# native icon and bitmap resources, themes and displays, and threads (the
# dialog's work runs beside the event loop and wakes it). Debian strips the
# bundled zlib, libpng, libjpeg, libtiff and expat from its source, so none of
# them either. A change here changes the cache entry's name, so it rebuilds.
#
# What a cold build costs: wxWidgets compiles all its files (about 480)
# whatever the features, a file whose feature is off reduced to nothing but
# still reading wxWidgets' and Windows' headers, which took two thirds of
# every compile. Hence precompiled headers (one per library, built first) and
# -O1 (the dialog does no work that -O2 would speed up; a third less compile
# time). Only the two libraries the programs link (base, core) are built, not
# net and adv, which wxWidgets builds whatever the features.
flags=(
  --host=$host --with-msw --disable-shared --disable-debug_info --enable-pch
  --disable-all-features
  --without-zlib --without-libpng --without-libjpeg --without-libtiff --without-expat
  --without-regex --without-liblzma --without-libcurl --without-opengl --without-nanosvg
  --without-libmspack
  --enable-threads --enable-exceptions --enable-log --enable-loggui --enable-msgdlg
  --enable-ole --enable-clipboard --enable-dataobj --enable-longlong --enable-variant
  --enable-dynlib --enable-regkey --enable-button --enable-textctrl --enable-stattext
  --enable-menus --enable-menubar --enable-streams --enable-file --enable-ffile
  --enable-intl --enable-image --enable-uxtheme --enable-display --enable-wxdib
  --disable-html --disable-webview --disable-mediactrl --disable-xrc
)
optimise=(CFLAGS=-O1 CXXFLAGS=-O1)
# The libraries wxWidgets would build and install beside base and core,
# emptied on make's command line (which overrides the Makefile's own value).
only_base_core=(__netlib___depname= __advlib___depname=
  __install_netlib___depname= __install_advlib___depname=)

version=$(apt-cache showsrc wxwidgets3.2 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n1)
if [ -z "$version" ]; then
  echo "build-wxmsw: no wxwidgets3.2 source package known to apt (run scripts/setup-windows.sh)" >&2
  exit 1
fi
compiler=$($host-g++-posix --version | head -n1)
hash=$(printf '%s\n' "${flags[@]}" "${optimise[@]}" "${only_base_core[@]}" "$compiler" | sha256sum | cut -c1-12)
prefix=$cache/wxmsw-${version//[^A-Za-z0-9.+-]/_}-$hash

if [ -x "$prefix/bin/wx-config" ]; then
  echo "$prefix"
  exit 0
fi

# Not through ccache: the installed entry is the cache. With the precompiled
# header (245 MB) ccache hashes that header and runs the preprocessor for
# every file, which made a cold compile 2.3 times as costly (1.23 CPU seconds
# plain, 2.9-3.3 through ccache, for two files measured here on 2026-12-15).

echo "build-wxmsw: building wxMSW $version into $prefix (several minutes)" >&2
start=$(date +%s)
mkdir -p "$cache"
# One build folder per entry, always the same path, and a lock that keeps
# two builds of the same entry (two clones' tests) apart; the second then
# finds it done.
exec 9>"$prefix.lock"
flock 9
if [ -x "$prefix/bin/wx-config" ]; then
  echo "$prefix"
  exit 0
fi
work=$cache/wxmsw-build-$hash
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
(
  cd "$work"
  # Newer apt drops privileges to _apt, which cannot write everywhere.
  apt-get -q -o APT::Sandbox::User=root source --download-only "wxwidgets3.2=$version" >&2
  tar xf ./*.orig.tar.xz
  mkdir build
  cd build
  ../wxWidgets-*/configure --prefix="$work/install" \
    CC="$host-gcc-posix" CXX="$host-g++-posix" \
    "${flags[@]}" "${optimise[@]}" >configure.log 2>&1 \
    || { tail -n 40 configure.log >&2; exit 1; }
  make -j"$jobs" "${only_base_core[@]}" >make.log 2>&1 || { grep -B2 -A8 -m5 'error' make.log >&2; tail -n 20 make.log >&2; exit 1; }
  make install "${only_base_core[@]}" >install.log 2>&1 || { tail -n 20 install.log >&2; exit 1; }
  echo "build-wxmsw: compiled $(grep -c ' -c -o ' make.log) files" >&2
)
# wx-config remembers its prefix: point it at the cache entry, then move the
# whole tree there in one step, so that a half-built entry never looks done.
sed -i "s|$work/install|$prefix|g" "$work/install/bin/wx-config" \
  "$work"/install/lib/wx/config/*
rm -rf "$prefix"
mv "$work/install" "$prefix"
echo "build-wxmsw: done in $(( $(date +%s) - start )) s" >&2
echo "$prefix"
