#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit tests, fuzz
# replays, the command-line and dialog tests (in their own Xvfb), then the
# unit tests and fuzz replays again under AddressSanitizer and UBSan; then the
# Windows build and its tests under Wine (scripts/test-windows.sh).
#
# The stages overlap where it is safe: the Windows libraries build beside
# the native build and tests, at the lowest priority, in the CPU time that
# those leave while they wait on X servers and dialogs; the sanitizer and
# Windows stages follow the native tests. Each background stage has its
# output in a log that is shown when it fails. On a first run wxMSW is the longest part; later it comes from
# ~/.cache/orvane, and the compiles of the tests and the web edition from
# ccache there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
# One native test per CPU: with more (one more than the CPUs and the
# sanitizer stage beside them), the dialog tests' time budgets and the web
# page's 16 MiB test failed at times. ORVANE_TEST_JOBS overrides.
test_jobs=${ORVANE_TEST_JOBS:-$jobs}
start=$(date +%s)
# stage WHAT: the time since the start, and the CPU time of the commands
# that this shell has run to their end (bash's `times`, second line), which
# on a loaded machine tells more than the time.
stage()
{
  local file=$logs/times.$BASHPID cpu
  times >"$file"
  cpu=$(awk -F'[ ms]+' 'NR == 2 { printf "%.0f", $1 * 60 + $2 + $3 * 60 + $4 }' "$file")
  echo "test: $1 after $(($(date +%s) - start)) s ($cpu CPU seconds in the commands ended so far)" >&2
}
cache=${ORVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvane}
logs=$(mktemp -d "${TMPDIR:-/tmp}/orvane-test.XXXXXX")
export -f stage
export start logs
pids=()
cleanup()
{
  local pid
  for pid in "${pids[@]}"; do
    kill -- "-$pid" 2>/dev/null || true
  done
  rm -rf "$logs"
}
trap cleanup EXIT

# background NAME FUNCTION: runs FUNCTION (exported, with the variables it
# uses) in a process group of its own, so that a failure elsewhere stops all
# of it, make and its compilers too, with its output in the log NAME; finish
# NAME waits for it and shows the log if it failed.
declare -A stage_pid=()
background()
{
  export -f "$2"
  setsid nice -n 19 bash -c "$2" >"$logs/$1" 2>&1 &
  stage_pid[$1]=$!
  pids+=($!)
}
finish()
{
  if ! wait "${stage_pid[$1]}"; then
    cat "$logs/$1" >&2
    echo "test: $1 failed" >&2
    exit 1
  fi
}

# Compiles through ccache where it is installed (scripts/setup.sh installs
# it), in the cache folder beside wxMSW: a fresh clone's compiles then come
# from there. Paths are hashed relative to the clone, so another clone hits.
# The programs that the package holds compile without it (ORVANE_COMPILER_CACHE
# in CMakeLists.txt says why).
export CCACHE_DIR=${CCACHE_DIR:-$cache/ccache} CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
native_cache=()
asan_launcher=
if command -v ccache >/dev/null 2>&1; then
  native_cache=(-DORVANE_COMPILER_CACHE=ccache)
  asan_launcher=ccache
fi
export jobs asan_launcher logs

# The Windows stage: its libraries (wxMSW, GoogleTest) beside the native
# build and tests, then the programs, installer and zip, tested under Wine
# once the native tests are done: beside the native dialog tests, at the
# lowest priority, the dialog under Wine once exited before it showed
# (2026-12-16, at a load of 5). The first run builds wxMSW into
# ~/.cache/orvane.
windows_stage()
{
  scripts/build-windows.sh --libraries
  stage "Windows libraries ready"
  while [ ! -e "$logs/native-tested" ]; do sleep 1; done
  if [ -f build/web/orvane.html ]; then
    export ORVANE_WEB_PAGE=$PWD/build/web/orvane.html
  fi
  scripts/test-windows.sh
}

# The unit tests and fuzz replays under AddressSanitizer and UBSan.
sanitizer_stage()
{
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
    -DORVANE_SANITIZE=ON -DORVANE_BUILD_APP=OFF \
    ${asan_launcher:+-DCMAKE_C_COMPILER_LAUNCHER=$asan_launcher -DCMAKE_CXX_COMPILER_LAUNCHER=$asan_launcher}
  cmake --build build-asan -j "$jobs"
  stage "sanitizer build done"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"
}

# ORVANE_SKIP_WINDOWS=1 leaves the Windows stage out.
windows=0
[ "${ORVANE_SKIP_WINDOWS:-0}" = 1 ] || windows=1
[ "$windows" = 0 ] || background windows windows_stage

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${native_cache[@]}"
cmake --build build -j "$jobs"
stage "native build done"

ctest --test-dir build --output-on-failure -j "$test_jobs"
: >"$logs/native-tested"
stage "native tests done"

# After the native tests, not beside them: with both at once, timing tests
# of the dialog and the web page failed at a load of 5 (2026-12-16).
background sanitizer sanitizer_stage
finish sanitizer
grep -h '^test: ' "$logs/sanitizer" >&2 || true
stage "sanitizer build and tests done"

# Every test carries a tier's label (tests/CMakeLists.txt), so that
# `ctest -L unit` and the like leave none out.
for dir in build build-asan; do
  unlabelled=$(ctest --test-dir "$dir" -N -LE '^(unit|cli|gui|packaging|windows|web)$' | sed -n 's/^ *Test *#[0-9]*: //p')
  [ -z "$unlabelled" ] || { echo "test: tests without a label in $dir: $unlabelled" >&2; exit 1; }
done

if [ "$windows" = 1 ]; then
  finish windows
  grep -h '^test: \|^Windows tests passed' "$logs/windows" >&2 || true
  stage "Windows stage done"
fi

echo "All tests passed."
