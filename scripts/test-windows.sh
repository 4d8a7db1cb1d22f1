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
source tests/windows/wine.sh
cleanup()
{
  local status=$?
  wine_session_stop
  rm -rf "$tmp"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

prefix_start=$(date +%s)
wine_session_start "$tmp"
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
