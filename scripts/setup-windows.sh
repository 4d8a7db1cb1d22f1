#!/usr/bin/env bash
# Installs, with apt-get, what the Windows build and its tests under Wine need:
# the MinGW-w64 cross compilers, Wine, NSIS and zip. Also makes Debian's source
# packages reachable (a deb-src entry for the same mirror as the machine's deb
# entries), since wxMSW is built from Debian's wxwidgets3.2 source. Installs
# only what is missing and adds the entry only once, so it is cheap to run again.
set -euo pipefail

packages=(
  # cross compilers (the -posix ones: std::thread and friends) and windres
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
  # running the programs and tests
  wine64 wine xvfb xauth openbox xdotool x11-xserver-utils python3
  # the installer and the portable zip
  nsis zip unzip
  # GoogleTest's sources, cross-built for the unit tests
  googletest
  # a compiler cache, so that the same sources built again take seconds
  ccache
  # fetching and unpacking Debian's wxWidgets source
  dpkg-dev xz-utils
)

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  sudo=(false)
fi
export DEBIAN_FRONTEND=noninteractive
# Another install may hold dpkg's lock: wait for it rather than fail.
apt=(apt-get -o DPkg::Lock::Timeout=900)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup-windows: installing ${missing[*]}" >&2
  "${sudo[@]}" "${apt[@]}" update -q
  "${sudo[@]}" "${apt[@]}" install -y -q --no-install-recommends "${missing[@]}"
fi

# deb-src: copy the machine's own deb entries, in the format they are written
# in (deb822 .sources files or one-line sources.list), with the type changed.
src_list=/etc/apt/sources.list.d/orvane-deb-src
if ! apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx 'Sources'; then
  tmp=$(mktemp)
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    # deb822: every stanza that has "deb" among its types, as deb-src.
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[^\n]*(^|[ \t])deb([ \t]|\n|$)/ {
           sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' \
      /etc/apt/sources.list.d/debian.sources >"$tmp"
    dest=$src_list.sources
  else
    grep -hE '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list 2>/dev/null \
      | sed -E 's/^([[:space:]]*)deb([[:space:]])/\1deb-src\2/' >"$tmp" || true
    dest=$src_list.list
  fi
  if [ ! -s "$tmp" ]; then
    echo "setup-windows: found no Debian deb entry to copy as deb-src" >&2
    rm -f "$tmp"
    exit 1
  fi
  echo "setup-windows: adding $dest" >&2
  "${sudo[@]}" install -m 644 "$tmp" "$dest"
  rm -f "$tmp"
fi
if ! apt-cache showsrc wxwidgets3.2 >/dev/null 2>&1; then
  "${sudo[@]}" "${apt[@]}" update -q
fi
apt-cache showsrc wxwidgets3.2 >/dev/null 2>&1 \
  || { echo "setup-windows: no source package wxwidgets3.2 after apt-get update" >&2; exit 1; }
