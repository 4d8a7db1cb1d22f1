#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit tests, fuzz
# replays, the command-line and dialog tests (in their own Xvfb), then the
# unit tests and fuzz replays again under AddressSanitizer and UBSan; then the
# Windows build and its tests under Wine (scripts/test-windows.sh).
#
# The Windows libraries (wxMSW, GoogleTest) build beside the native stages,
# which spend much of their time waiting on X servers and dialogs; on a first
# run they are the longest part, later they come from ~/.cache/orvane.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
start=$(date +%s)
stage() { echo "test: $1 after $(($(date +%s) - start)) s" >&2; }

windows=0
[ "${ORVANE_SKIP_WINDOWS:-0}" = 1 ] || windows=1
if [ "$windows" = 1 ]; then
  libs_log=$(mktemp "${TMPDIR:-/tmp}/orvane-windows-libraries.XXXXXX")
  # In a process group of its own, so that a failure elsewhere stops the
  # whole build (make and its compilers), not only the script.
  setsid nice scripts/build-windows.sh --libraries >"$libs_log" 2>&1 &
  libs_pid=$!
  trap 'kill -- "-$libs_pid" 2>/dev/null || true; rm -f "$libs_log"' EXIT
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
stage "native build and tests done"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DORVANE_SANITIZE=ON -DORVANE_BUILD_APP=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
stage "sanitizer build and tests done"

# Every test carries a tier's label (tests/CMakeLists.txt), so that
# `ctest -L unit` and the like leave none out.
for dir in build build-asan; do
  unlabelled=$(ctest --test-dir "$dir" -N -LE '^(unit|cli|gui|packaging|windows|web)$' | sed -n 's/^ *Test *#[0-9]*: //p')
  [ -z "$unlabelled" ] || { echo "test: tests without a label in $dir: $unlabelled" >&2; exit 1; }
done

# The Windows programs, installer and zip, tested under Wine. The first run
# builds wxMSW into ~/.cache/orvane; ORVANE_SKIP_WINDOWS=1 leaves the stage out.
if [ "$windows" = 1 ]; then
  if ! wait "$libs_pid"; then
    cat "$libs_log" >&2
    echo "test: building the Windows libraries failed" >&2
    exit 1
  fi
  trap 'rm -f "$libs_log"' EXIT
  stage "Windows libraries ready"
  # The zip carries the web edition that the first build made.
  if [ -f build/web/orvane.html ]; then
    export ORVANE_WEB_PAGE=$PWD/build/web/orvane.html
  fi
  scripts/test-windows.sh
  stage "Windows stage done"
fi

echo "All tests passed."
