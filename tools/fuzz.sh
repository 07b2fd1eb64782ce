#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang (AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each for a short while from its seed corpus. A crash, sanitizer report, leak or time-out
# fails the run; the input that caused it is left in the build folder's artifacts/.
#   VELL_FUZZ_BUILD_DIR  build folder (default build/fuzz)
#   VELL_FUZZ_SECONDS    seconds per target (default 15)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${VELL_FUZZ_BUILD_DIR:-build/fuzz}
seconds=${VELL_FUZZ_SECONDS:-15}
cxx=clang++-14
command -v "$cxx" >/dev/null || cxx=clang++
cc=clang-14
command -v "$cc" >/dev/null || cc=clang

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_CXX_FLAGS=-O1 -DVELL_FUZZ=ON -DVELL_BUILD_TESTS=OFF -DVELL_BUILD_BENCH=OFF
cmake --build "$build" --parallel "$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/artifacts"
for source in fuzz/*Fuzz.cpp; do
  name=$(basename "$source" Fuzz.cpp)
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$build/artifacts/$name-")
  [ -f "fuzz/$name.dict" ] && options+=(-dict="fuzz/$name.dict")
  [ -f "fuzz/$name.options" ] && read -r -a extra < "fuzz/$name.options" && options+=("${extra[@]}")
  # Work on a copy of the seeds so that the runs never write into the source tree.
  rm -rf "$build/corpus/$name"
  mkdir -p "$build/corpus/$name"
  if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$build/corpus/$name/"; fi
  echo "== fuzzing $name for ${seconds}s"
  "$build/fuzz/fuzz_$name" "${options[@]}" "$build/corpus/$name"
done
echo "== no findings"
