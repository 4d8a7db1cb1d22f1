#!/usr/bin/env bash
# Installs, with apt-get, every Debian package that building, testing and
# packaging Orvane needs. Installs only what is missing, so it is cheap to run
# again. Runs as root, or through sudo otherwise.
set -euo pipefail

packages=(
  # build; ccache keeps the compiles of the tests (and of wxMSW's users) for
  # the next run and the next clone
  build-essential cmake pkg-config libwxgtk3.2-dev libgtk-3-dev ccache
  # wxWidgets' German catalogue, for what the dialog shows of wxWidgets' own
  # (the error box's title); also built into the Windows program
  wx3.2-i18n
  # unit tests, sanitizers, fuzzers, benchmarks
  googletest libgtest-dev libgmock-dev clang libclang-rt-14-dev libbenchmark-dev
  # interop with other uuencoders; text browsers whose dumps of an HTML mail
  # Decode must read
  sharutils python3 w3m lynx html2text
  # the real program in a real X server
  xvfb xauth openbox xclip xdotool x11-utils x11-xserver-utils imagemagick libx11-dev
  # the dialog on Wayland (sway in Xvfb), with real clipboard managers, and
  # through the accessibility bridge
  sway wl-clipboard grim x11-xkb-utils util-linux dbus-daemon
  copyq parcellite clipit diodon xfce4-clipman
  # the applications that the results are pasted into (gui.app_*): about
  # 100 MB to download, 330 MB installed, most of it LibreOffice's
  xterm mousepad kwrite libreoffice-writer firefox-esr
  # KDE's Klipper (about 685 MB with the KDE libraries it needs), with kwin
  # on Wayland (about 8 MB more); GNOME's compositor mutter (about 18 MB)
  # and GNOME's GPaste (about 24 MB)
  plasma-workspace kwin-wayland qtwayland5 mutter gpaste-2
  at-spi2-core python3-pyatspi
  # the web edition (orvane.html): Emscripten builds it, and its tests run it
  # in headless Chromium. About 230 MB to download, 1.2 GB installed, under a
  # minute to install from a near mirror.
  emscripten chromium
  # (and in Firefox ESR, listed with the applications above, which the tests
  # drive over WebDriver BiDi with puppeteer-core: web_driver below)
  # desktop integration and packaging
  desktop-file-utils dpkg-dev file groff-base gzip
  # the package checked as Debian checks it: lintian, hardening-check, AppStream
  lintian devscripts appstream
)

# The web edition's test driver, puppeteer-core from the npm registry, at the
# version that tests/web/package-lock.json pins, into the cache beside the
# compiler cache, as the user who runs this. Its install scripts do not run:
# it downloads no browser; the tests use Debian's.
web_driver()
{
  local lock dir
  lock="$(dirname "$0")/../tests/web/package-lock.json"
  dir=${ORVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvane}/web-driver
  if cmp -s "$lock" "$dir/package-lock.json" && [ -f "$dir/node_modules/puppeteer-core/package.json" ]; then
    return 0
  fi
  if ! command -v npm >/dev/null 2>&1; then
    # Debian's Node.js has its npm apart; another Node.js brings its own.
    local as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -q \
      --no-install-recommends nodejs npm
  fi
  echo "setup: installing puppeteer-core into $dir" >&2
  mkdir -p "$dir"
  cp "$(dirname "$lock")/package.json" "$lock" "$dir/"
  PUPPETEER_SKIP_DOWNLOAD=1 npm ci --prefix "$dir" --ignore-scripts --no-audit --no-fund --loglevel=error >&2
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  web_driver
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "setup: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# Another install may hold dpkg's lock (a desktop's updater, a second build):
# wait for it rather than fail.
apt=(apt-get -o DPkg::Lock::Timeout=900)
"${sudo[@]}" "${apt[@]}" update -q
"${sudo[@]}" "${apt[@]}" install -y -q --no-install-recommends "${missing[@]}"
web_driver
