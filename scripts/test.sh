#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit tests, fuzz
# replays, the command-line and dialog tests (in their own Xvfb), then the
# unit tests and fuzz replays again under AddressSanitizer and UBSan; then the
# Windows build and its tests under Wine (scripts/test-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DORVANE_SANITIZE=ON -DORVANE_BUILD_APP=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

# The Windows programs, installer and zip, tested under Wine. The first run
# builds wxMSW into ~/.cache/orvane; ORVANE_SKIP_WINDOWS=1 leaves the stage out.
if [ "${ORVANE_SKIP_WINDOWS:-0}" != 1 ]; then
  # The zip carries the web edition that the first build made.
  if [ -f build/web/orvane.html ]; then
    export ORVANE_WEB_PAGE=$PWD/build/web/orvane.html
  fi
  scripts/test-windows.sh
fi

echo "All tests passed."
