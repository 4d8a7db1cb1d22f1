#!/usr/bin/env bash
# Builds the Debian package from the build tree into a scratch directory and
# checks it without installing it: its name, its control fields, its file
# list, and the orvane-cli it holds, run from the unpacked tree.
#   deb_test.sh BUILD-DIR VERSION WITH-DIALOG(0|1)
set -euo pipefail
build=$(realpath "$1")
version=$2
with_dialog=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
unset ORVANE_KEY

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  fail "cpack -G DEB"
fi
arch=$(dpkg --print-architecture)
deb="$scratch/out/orvane_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack wrote: $(ls "$scratch/out")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = orvane ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
# dpkg-shlibdeps found the libraries that the binaries link against.
depends=$(field Depends)
packages=$(tr ',|' '\n\n' <<<"$depends" | awk '{ print $1 }')
for library in libc6 libstdc++6; do
  grep -qxF "$library" <<<"$packages" || fail "Depends lacks $library: $depends"
done
if [ "$with_dialog" = 1 ]; then
  grep -q '^libwxgtk' <<<"$packages" || fail "Depends lacks wxWidgets: $depends"
  # The German title of the refusal box, and the holder on Wayland.
  recommends=$(field Recommends)
  for package in wx3.2-i18n wl-clipboard; do
    tr ',|' '\n\n' <<<"$recommends" | awk '{ print $1 }' | grep -qxF "$package" ||
      fail "Recommends lacks $package: $recommends"
  done
fi

dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./|/|' >"$scratch/files"
want=(
  /usr/bin/orvane-cli
  /usr/share/man/man1/orvane-cli.1.gz
  /usr/share/applications/example.orvane.Orvane.desktop
  /usr/share/metainfo/example.orvane.Orvane.metainfo.xml
  /usr/share/doc/orvane/copyright
  /usr/share/doc/orvane/changelog.gz
  /usr/share/lintian/overrides/orvane
  /usr/share/icons/hicolor/scalable/apps/orvane.svg
)
for size in 16 32 48 64 128 256; do
  want+=("/usr/share/icons/hicolor/${size}x${size}/apps/orvane.png")
done
if [ "$with_dialog" = 1 ]; then
  want+=(/usr/bin/orvane /usr/share/man/man1/orvane.1.gz)
fi
# The web edition, where the build made it (Emscripten installed).
if [ -f "$build/web/orvane.html" ]; then
  want+=(/usr/share/orvane/orvane.html)
fi
for file in "${want[@]}"; do
  grep -qxF "$file" "$scratch/files" || fail "the package lacks $file"
done
# The entry and the icons, as installed, are the ones in the source tree.
dpkg-deb -x "$deb" "$scratch/root"
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
cmp "$source_dir/data/orvane.desktop" "$scratch/root/usr/share/applications/example.orvane.Orvane.desktop" ||
  fail "the packaged desktop file differs"
cmp "$source_dir/res/icons/48x48/orvane.png" "$scratch/root/usr/share/icons/hicolor/48x48/apps/orvane.png" ||
  fail "the packaged 48 px icon differs"
zcat "$scratch/root/usr/share/man/man1/orvane-cli.1.gz" | cmp - "$source_dir/man/orvane-cli.1" ||
  fail "the packaged man page differs"

# The packaged program round-trips a text.
cli="$scratch/root/usr/bin/orvane-cli"
[ -x "$cli" ] || fail "orvane-cli is not executable in the package"
printf 'Grüße aus dem Paket – 5 €\n' >"$scratch/text"
ORVANE_KEY='Schlüssel' "$cli" encode <"$scratch/text" >"$scratch/encoded"
ORVANE_KEY='Schlüssel' "$cli" decode <"$scratch/encoded" >"$scratch/decoded"
cmp "$scratch/text" "$scratch/decoded" || fail "the packaged orvane-cli does not round-trip"
[ "$("$cli" --version)" = "orvane-cli $version" ] || fail "the packaged orvane-cli's version"

echo "deb: ok ($(basename "$deb"), Depends: $depends)"
