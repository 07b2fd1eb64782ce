#!/usr/bin/env bash
# Vell's CI, and the one command to run before a submission. From a fresh clone it installs the
# dependencies, checks the include graph, and then:
#   1. builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (Debug) and runs every
#      test, and every benchmark once, briefly;
#   2. builds the engine optimised (Release), which must compile warning-free, and runs again the
#      suites whose results the optimiser can change; installs that player into a fresh prefix and
#      bundles the walk-through's game with it, and plays each from another folder; draws a skinned
#      mesh the installed mesh writer made; plays two games bundled into one prefix as one user
#      (tools/check-install.sh);
#   3. builds the threaded suites' test programs with ThreadSanitizer and runs those suites;
#   4. builds the libFuzzer targets (tools/fuzz.sh) and runs them all from their seeds.
# Any warning, failure or sanitizer report fails the run, and so does a file the run leaves behind
# in its home or temporary folder (both its own), a new name of the project's in /tmp, anything new
# in /var/tmp or /dev/shm, or a new file or folder in the user's real home (its top, .config,
# .local/share, .local/state, .cache). Each step prints its time.
#
# Time budget: the whole run stays under 45 minutes on 2 cores from a fresh clone while the engine
# grows to three times its present size. Compiling is most of the cost and grows with the tree, so
# only the sanitized build compiles everything; every other step is held to a part that does not:
#   - Sanitized: the whole tree, every test and benchmark. Each test program runs as one process per
#     core (whole suites to a shard), never one process per test: a sanitizer's start-up costs more
#     than most tests.
#   - Optimised: every library and program under src/ (the optimiser's warnings), and only the test
#     programs in release_programs: those of libraries doing floating-point maths, bit-level
#     decoding or parsing of outside data. The GL renderer, audio device, script bindings and app
#     test programs stay out; a new library's tests join only if its code is of those kinds. The
#     demo's play-through (tests_game, DemoPlaythroughTest only) runs here too: the whole engine
#     must play the same game, to the same save and picture, optimised.
#   - ThreadSanitizer: only the programs in tsan_programs, running only the suites in tsan_suites:
#     code that runs on several threads (task, file and container managers, threads and locks, the
#     settings store's writer of values waiting for a lock file, the temporaries in flight and the
#     ending that removes them, the asset storage and loader, the engine context's tag table, the
#     music player's worker, the script call state a worker's fatal path asks about). A subsystem that
#     starts a thread or is called from several adds its suite there, and nothing else does.
#   - Fuzzing: a fixed total (VELL_FUZZ_TOTAL_SECONDS, 120 s) shared evenly by all targets, one
#     target per core at once: more targets means fewer seconds each, not a longer run. Long
#     fuzzing runs happen outside CI (tools/fuzz.sh with VELL_FUZZ_SECONDS).
#   - No test waits on the wall clock (tests/support/WaitFor.h): a slow or busy machine makes the
#     run longer, never red.
# Measured on 2 cores of a machine shared with other builds (each core about half ours), packages
# already installed: checks 11 s, sanitized build 20.3 min, its tests 1.6 min, optimised build
# 8.9 min, its tests 0.6 min, ThreadSanitizer build 8.9 min, its tests 0.8 min, fuzzing 5.3 min
# (build 3.3); 46 min in all, 57 CPU-minutes, so about 29 minutes on 2 free cores. The install
# check and the unreadable save played without the override add well under a minute (no build: the crate
# yard's is data only). Compiling is
# over 90% of it: at three times the tree the sanitized build alone nears 30 free minutes, so the
# next cut, should the run pass 40, is a compiler cache kept between runs, or building the
# sanitized pass with clang so that the fuzz targets link against its objects.
#
#   VELL_TEST_JOBS          programs and compilers run at once (default: nproc); a shared machine
#                           sets fewer
#   VELL_TEST_BUILD_DIR     sanitized build folder (default build/test)
#   VELL_TEST_RELEASE_DIR   optimised build folder (default build/test-release)
#   VELL_TEST_TSAN_DIR      ThreadSanitizer build folder (default build/test-tsan)
#   VELL_FUZZ_TOTAL_SECONDS seconds of fuzzing for all targets together (default 120)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${VELL_TEST_JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "VELL_TEST_JOBS is \"$jobs\": it is a number of jobs, from 1" >&2
  exit 2
fi
export VELL_TEST_JOBS=$jobs
started=$SECONDS
step_started=$SECONDS
step() {
  echo "== $1 took $((SECONDS - step_started)) s"
  step_started=$SECONDS
}

bash tools/install-deps.sh
# No include climbs the library graph that src/CMakeLists.txt declares.
python3 tools/check-includes.py
step "installing dependencies and checking includes"

# The run leaves nothing behind outside its build folders. From here on its home and temporary
# folders are folders of its own, which must be empty at its end (each test, benchmark and fuzz
# program also keeps to a folder of its own inside them, tests/support/ProcessHome.h), and /tmp,
# which a program can name directly, must hold no new name of the project's. The tests' own
# folders ("vell-test-", "vell-home-") are always made in TMPDIR, so such a name in /tmp is another
# run's on a shared machine and not looked at. A compiler cache stays where it was.
project_names_in_tmp() {
  find /tmp -mindepth 1 -maxdepth 1 \( -iname '*vell*' -o -iname '*glimmerfen*' -o -iname '*crate-yard*' \) \
    ! -name 'vell-test-*' ! -name 'vell-home-*' ! -path "$scratch" -printf '%f\n' 2>/dev/null | sort || true
}
# /var/tmp and /dev/shm are quiet: any new name there is the run's. In the real home, the names at
# its top and in the folders where programs keep their files.
names_in_shared_places() {
  local folder
  for folder in /var/tmp /dev/shm; do
    [ -d "$folder" ] && find "$folder" -mindepth 1 -maxdepth 1 -printf "$folder/%f\n" 2>/dev/null
  done
  for folder in "$real_home" "$real_home/.config" "$real_home/.local/share" "$real_home/.local/state" "$real_home/.cache"; do
    [ -d "$folder" ] && find "$folder" -mindepth 1 -maxdepth 1 -printf "$folder/%f\n" 2>/dev/null
  done
  true
}
real_home=$HOME
scratch=$(mktemp -d /tmp/vell-ci-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/home" "$scratch/tmp"
tmp_before=$(project_names_in_tmp)
shared_before=$(names_in_shared_places | sort)
if [ -z "${CCACHE_DIR:-}" ] && command -v ccache >/dev/null; then
  CCACHE_DIR=$(ccache -k cache_dir 2>/dev/null || true)
  [ -z "$CCACHE_DIR" ] || export CCACHE_DIR
fi
export HOME=$scratch/home TMPDIR=$scratch/tmp
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
# OpenAL Soft reaches no sound server, and Python writes no byte code into the tree.
export ALSOFT_DRIVERS=null PYTHONDONTWRITEBYTECODE=1

# Runs the tests of program (under build/tests) that match filter, in one shard per core. Whole
# suites go to a shard, the largest first, each to the shard with the fewest tests so far; a
# filter's negative part ("-Suite.Test") holds for every shard.
# A shard's output is shown when it fails; every shard runs to its end either way.
run_tests() {
  local build=$1 program=$2 filter=$3
  local binary="$build/tests/$program" logs="$build/test-logs"
  mkdir -p "$logs"
  local listing shards=()
  listing=$("$binary" --gtest_list_tests --gtest_filter="$filter") || { echo "== $program can't list its tests"; return 1; }
  mapfile -t shards < <(awk -v n="$jobs" '
    /^[^ ]/ { suite = $1; order[++count] = suite; next }
    /^  /   { size[suite]++ }
    END {
      for (i = 1; i <= count; i++) for (j = i + 1; j <= count; j++)
        if (size[order[j]] > size[order[i]]) { t = order[i]; order[i] = order[j]; order[j] = t }
      for (i = 1; i <= count; i++) {
        best = 0
        for (s = 1; s < n; s++) if (load[s] < load[best]) best = s
        load[best] += size[order[i]]
        shard[best] = shard[best] (shard[best] == "" ? "" : ":") order[i] "*"
      }
      for (s = 0; s < n; s++) if (shard[s] != "") print shard[s]
    }' <<<"$listing")
  if [ ${#shards[@]} -eq 0 ]; then echo "== $program has no tests matching $filter"; return 1; fi
  local pids=() index=0 suites
  for suites in "${shards[@]}"; do
    [[ $filter == *-* ]] && suites+="-${filter#*-}"
    timeout -k 10 3600 "$binary" --gtest_filter="$suites" >"$logs/$program-$index.log" 2>&1 &
    pids+=($!)
    index=$((index + 1))
  done
  local failed=0
  for index in "${!pids[@]}"; do
    if ! wait "${pids[$index]}"; then
      cat "$logs/$program-$index.log"
      echo "== $program shard $index failed"
      failed=1
    else
      grep -h "^\[  PASSED  \]" "$logs/$program-$index.log" | sed "s/^/$program: /"
    fi
  done
  return $failed
}

# Every test program a build made.
test_programs() {
  find "$1/tests" -maxdepth 1 -name 'tests_*' -type f -executable -printf '%f\n' | sort
}

# 1. AddressSanitizer and UndefinedBehaviorSanitizer.
build=${VELL_TEST_BUILD_DIR:-build/test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELL_SANITIZE=ON -DVELL_WERROR=ON
cmake --build "$build" --parallel "$jobs"
step "sanitized build"

# intercept_tls_get_addr=0: GCC 12's leak checker guesses the bounds of a dynamically loaded
# library's thread-local block from the bytes just before it, which under this glibc are often
# another allocation's; it then scans a made-up range and its tracer dies on SIGSEGV after every
# test has passed ("Tracer caught signal 11", seen with Mesa's driver loaded). Without the guess it
# scans static TLS, stacks and the heap as before, and only skips those libraries' blocks.
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=0
for program in $(test_programs "$build"); do run_tests "$build" "$program" '*' || failed=1; done
# Root reads a file of mode 000 all the same, so under root the save the player cannot read is
# played again without the capabilities that override file modes: still root, so it reaches the
# build wherever the clone is, but a file of mode 000 is then refused as to anyone else.
if [ "$(id -u)" -eq 0 ]; then
  unreadable='Saves/DemoBadSaveTest.IsNamedAndKeptAsideAndTheNewSaveIsWrittenBesideIt/mode_000'
  no_override=(setpriv --bounding-set=-dac_override,-dac_read_search --inh-caps=-dac_override,-dac_read_search)
  "${no_override[@]}" "$build/tests/tests_game" --gtest_filter="$unreadable" \
    >"$build/test-logs/unreadable-save.log" 2>&1 &&
    grep -q '^\[  PASSED  \] 1 test' "$build/test-logs/unreadable-save.log" &&
    ! grep -q '^\[  SKIPPED \]' "$build/test-logs/unreadable-save.log" ||
    { cat "$build/test-logs/unreadable-save.log"; echo "== the unreadable save failed without the override"; failed=1; }
fi
"$build/bench/vell_bench" --benchmark_min_time=0.001 >"$build/test-logs/bench.log" 2>&1 ||
  { cat "$build/test-logs/bench.log"; echo "== the benchmarks failed"; failed=1; }
# A benchmark that reports an error still lets the program end well: only those this machine
# cannot run (bench/BenchSkip.h) may.
if grep "ERROR OCCURRED" "$build/test-logs/bench.log" | grep -v "ERROR OCCURRED: 'unavailable here: "; then
  echo "== a benchmark reported an error (see $build/test-logs/bench.log)"; failed=1
fi
[ $failed -eq 0 ]
step "sanitized tests and benchmarks"

# 2. Optimised: every library and program of the engine (src/), and the test programs of the
# libraries whose results the optimiser can change: floating-point maths, bit-level decoding and
# parsing of outside data.
release=${VELL_TEST_RELEASE_DIR:-build/test-release}
release_programs=(tests_core tests_assets tests_render tests_render_gl tests_scene tests_physics tests_physics_bullet
  tests_audio tests_components tests_navigation tests_script)
cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELL_WERROR=ON -DVELL_BUILD_BENCH=OFF
engine=$(ninja -C "$release" -t targets all |
  sed -n 's/^\(src\/[^:]*\): \(CXX_STATIC_LIBRARY_LINKER\|CXX_EXECUTABLE_LINKER\).*/\1/p')
# The installed programs besides the engine's own (the asset tools under tools/), which the install
# check installs and runs.
cmake --build "$release" --parallel "$jobs" --target $engine vell-write-mesh "${release_programs[@]}" tests_game
step "optimised build"
for program in "${release_programs[@]}"; do run_tests "$release" "$program" '*' || failed=1; done
run_tests "$release" tests_game 'DemoPlaythroughTest.*' || failed=1
[ $failed -eq 0 ]
step "optimised tests"

# The optimised player installed into a fresh prefix, and the walk-through's game bundled as its
# README says, each run headless from another folder with its music (tools/check-install.sh).
bash tools/check-install.sh "$release"
step "installing and bundling"

# 3. ThreadSanitizer over the threaded suites.
tsan=${VELL_TEST_TSAN_DIR:-build/test-tsan}
tsan_programs=(tests_core tests_assets tests_scene tests_audio_openal tests_script)
declare -A tsan_suites=(
  [tests_core]='TaskManager*:Thread*:Mutex*:FileManager*:ContainerManager*:TemporariesInFlight*:FolderLock*:SystemDefaultDB*'
  [tests_assets]='StorageMutex*:AssetStorage*:Collective*'
  [tests_scene]='VellContext*'
  [tests_audio_openal]='StreamingAudioPlayer*'
  [tests_script]='ScriptLimitsTest.*Thread*'
)
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELL_TSAN=ON -DVELL_WERROR=ON -DVELL_BUILD_BENCH=OFF
cmake --build "$tsan" --parallel "$jobs" --target "${tsan_programs[@]}"
step "ThreadSanitizer build"
unset ASAN_OPTIONS UBSAN_OPTIONS
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
# OpenAL Soft's PulseAudio probe races inside the library; the tests play through its null output
# (ALSOFT_DRIVERS, set for the whole run above).
for program in "${tsan_programs[@]}"; do run_tests "$tsan" "$program" "${tsan_suites[$program]}" || failed=1; done
[ $failed -eq 0 ]
unset TSAN_OPTIONS
step "ThreadSanitizer tests"

# 4. Every fuzz target, briefly, against its seeds.
VELL_FUZZ_TOTAL_SECONDS=${VELL_FUZZ_TOTAL_SECONDS:-120} bash tools/fuzz.sh
step "fuzzing (build and runs)"

left=$(cd "$scratch" && find home tmp -mindepth 1 -maxdepth 3 | head -40 || true)
new_in_tmp=$(comm -13 <(echo "$tmp_before") <(project_names_in_tmp))
new_elsewhere=$(comm -13 <(echo "$shared_before") <(names_in_shared_places | sort))
if [ -n "$left" ] || [ -n "$new_in_tmp" ] || [ -n "$new_elsewhere" ]; then
  [ -z "$left" ] || printf 'left in the run'"'"'s own folders:\n%s\n' "$left"
  [ -z "$new_in_tmp" ] || printf 'left in /tmp:\n%s\n' "$new_in_tmp"
  [ -z "$new_elsewhere" ] || printf 'left in /var/tmp, /dev/shm or the home folder:\n%s\n' "$new_elsewhere"
  echo "== the run left files behind"
  exit 1
fi
step "checking that nothing was left behind"
echo "== all passed in $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"
