#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang (AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each for a while from its seed corpus, one target per core at once. A crash, sanitizer
# report, leak or time-out fails the run; the input that caused it is left in the build folder's
# artifacts/ and the target's output is shown.
#   VELL_FUZZ_BUILD_DIR      build folder (default build/fuzz)
#   VELL_FUZZ_TOTAL_SECONDS  seconds of fuzzing for all targets together, shared evenly (default 150)
#   VELL_FUZZ_SECONDS        seconds per target instead, for long runs
#   VELL_TEST_JOBS           targets and compilers run at once (default: nproc)
# A single input may take up to 60 s before it counts as a time-out: on a loaded machine a slow
# but finite input must not look like a hang.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${VELL_FUZZ_BUILD_DIR:-build/fuzz}
jobs=${VELL_TEST_JOBS:-$(nproc)}
cxx=clang++-14
command -v "$cxx" >/dev/null || cxx=clang++
cc=clang-14
command -v "$cc" >/dev/null || cc=clang

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_CXX_FLAGS=-O1 -DVELL_FUZZ=ON -DVELL_BUILD_TESTS=OFF -DVELL_BUILD_BENCH=OFF
cmake --build "$build" --parallel "$jobs"

names=()
for source in fuzz/*Fuzz.cpp; do names+=("$(basename "$source" Fuzz.cpp)"); done
if [ -n "${VELL_FUZZ_SECONDS:-}" ]; then
  seconds=$VELL_FUZZ_SECONDS
else
  # Targets run jobs at a time, so each gets its share of jobs times the total.
  total=${VELL_FUZZ_TOTAL_SECONDS:-150}
  seconds=$((total * jobs / ${#names[@]}))
  [ "$seconds" -ge 1 ] || seconds=1
fi

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/artifacts" "$build/logs"

fuzz_one() {
  local name=$1
  local options=(-max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 -print_final_stats=1
                 -artifact_prefix="$build/artifacts/$name-")
  [ -f "fuzz/$name.dict" ] && options+=(-dict="fuzz/$name.dict")
  if [ -f "fuzz/$name.options" ]; then
    local extra
    read -r -a extra < "fuzz/$name.options"
    options+=("${extra[@]}")
  fi
  # Work on a copy of the seeds so that the runs never write into the source tree.
  rm -rf "$build/corpus/$name"
  mkdir -p "$build/corpus/$name"
  if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$build/corpus/$name/"; fi
  # Each target keeps its own files (tests/support/ProcessHome.h) in a temporary folder of its own
  # in the build folder, removed when it ends well; a finding's stays beside its input.
  local tmp
  tmp=$(realpath -m "$build/tmp/$name")
  rm -rf "$tmp"
  mkdir -p "$tmp"
  TMPDIR=$tmp "$build/fuzz/fuzz_$name" "${options[@]}" "$build/corpus/$name" \
    >"$build/logs/$name.log" 2>&1 || return
  rm -rf "$tmp"
}

echo "== fuzzing ${#names[@]} targets for ${seconds}s each, $jobs at a time"
declare -A running=()
failed=0
# Waits for one target to end and reports it.
reap() {
  local pid status=0
  wait -n -p pid "${!running[@]}" || status=$?
  local name=${running[$pid]}
  unset "running[$pid]"
  if [ $status -eq 0 ]; then
    echo "== $name: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$name.log" | grep -o '[0-9]*$') runs, no findings"
  else
    cat "$build/logs/$name.log"
    echo "== $name failed; its input is in $build/artifacts/"
    failed=1
  fi
}
for name in "${names[@]}"; do
  while [ ${#running[@]} -ge "$jobs" ]; do reap; done
  fuzz_one "$name" &
  running[$!]=$name
done
while [ ${#running[@]} -gt 0 ]; do reap; done
[ $failed -eq 0 ] && echo "== no findings"
exit $failed
