#!/usr/bin/env bash
# The Windows stage of the tests: builds the Windows programs, installer and
# zip (scripts/build-windows.sh), then runs under Wine, in a private Xvfb with
# openbox and a fresh Wine prefix for this run: the unit tests, orvane-cli.exe
# against the native orvane-cli, the dialog end to end, the clipboard's blocks
# whole and from the X side, and the installer.
#
#   scripts/test-windows.sh      # needs the native build in build/ (scripts/test.sh makes it)
#
# The first run builds wxMSW and GoogleTest into ~/.cache/orvane (minutes);
# the Wine prefix takes 10-40 s to create and is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
start=$(date +%s)
jobs=${ORVANE_JOBS:-2}

scripts/setup.sh # the native build, and the tools the tests share with it
ORVANE_WIN_TESTS=ON scripts/build-windows.sh
built=$(date +%s)

# The native orvane-cli, whose bytes are the reference.
native=$root/build/cli/orvane-cli
if [ ! -x "$native" ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build --target orvane-cli -j "$jobs"
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/orvane-wine.XXXXXX")
pids=()
cleanup()
{
  local status=$? pid
  # The wineserver of our prefix, and everything that runs in it.
  [ -z "${WINEPREFIX:-}" ] || wineserver -k 2>/dev/null || true
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$tmp"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export HOME=$tmp/home XDG_CACHE_HOME=$tmp/cache XDG_CONFIG_HOME=$tmp/config LANG=C.UTF-8 LC_ALL=C.UTF-8
mkdir -p "$HOME"
export WINEPREFIX=$tmp/prefix WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko download prompts: nothing here needs .NET or a browser.
export WINEDLLOVERRIDES="mscoree,mshtml="

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do grep -qx '[0-9][0-9]*' "$tmp/display" && break; sleep 0.1; done
grep -qx '[0-9][0-9]*' "$tmp/display" || { echo "test-windows: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(cat "$tmp/display")
openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
pids+=($!)

prefix_start=$(date +%s)
# Keep one wineserver for the whole run: each program would otherwise pay for
# starting it. It must come first: once wineboot has started a server of its
# own, asking for a persistent one fails.
mkdir -p "$WINEPREFIX"
wineserver -p
wineboot -i >"$tmp/wineboot.log" 2>&1 || { cat "$tmp/wineboot.log" >&2; exit 1; }
wine cmd /c exit 0 >/dev/null 2>&1
prefix_ready=$(date +%s)
echo "test-windows: Wine prefix ready in $((prefix_ready - prefix_start)) s" >&2

export WIN_BUILD=$root/build-win NATIVE_CLI=$native
version=$(sed -n 's/^project(Orvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

ctest --test-dir build-win --output-on-failure -j "$jobs"
bash tests/windows/cli_test.sh
bash tests/windows/dialog_test.sh
bash tests/windows/clipboard_test.sh
bash tests/windows/packages_test.sh out/windows/orvane-$version-setup.exe out/windows/orvane-$version-win64.zip "$version"

end=$(date +%s)
echo "Windows tests passed: build $((built - start)) s, Wine prefix $((prefix_ready - prefix_start)) s, tests $((end - prefix_ready)) s, all $((end - start)) s." >&2
