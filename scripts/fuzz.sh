#!/usr/bin/env bash
# Fuzzes the codec and the adapter with libFuzzer under ASan and UBSan.
#   scripts/fuzz.sh [seconds-per-target] [target...]    (default: 300, all)
# New inputs go to build-fuzz/corpus/<target>; the seed corpus is read, not
# changed. Not part of the test command: the seeds replay there instead.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(read roundtrip adapter)

scripts/setup.sh
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DORVANE_SANITIZE=ON -DORVANE_BUILD_FUZZERS=ON -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_APP=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)"

for target in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$target"
  echo "== fuzz_$target for ${seconds}s"
  build-fuzz/tests/fuzz_"$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="build-fuzz/crash-$target-" \
    "build-fuzz/corpus/$target" "tests/fuzz/corpus/$target"
done
