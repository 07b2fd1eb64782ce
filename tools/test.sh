#!/usr/bin/env bash
# Installs the dependencies, builds Vell with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test (the benchmarks once, briefly), then runs the tests again in an optimised build,
# where some faults only show. Any warning, failure or sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

# No include climbs the library graph that src/CMakeLists.txt declares.
python3 tools/check-includes.py

jobs=$(nproc)
build=${VELL_TEST_BUILD_DIR:-build/test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELL_SANITIZE=ON -DVELL_WERROR=ON
cmake --build "$build" --parallel "$jobs"

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure --parallel "$jobs"

release=${VELL_TEST_RELEASE_DIR:-build/test-release}
cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELL_WERROR=ON -DVELL_BUILD_BENCH=OFF
cmake --build "$release" --parallel "$jobs"
ctest --test-dir "$release" --output-on-failure --parallel "$jobs"

# Every fuzz target runs briefly against its seeds.
VELL_FUZZ_SECONDS=${VELL_FUZZ_SECONDS:-10} bash tools/fuzz.sh
