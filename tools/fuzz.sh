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
cxx=${VELL_FUZZ_CXX:-clang++-14}
command -v "$cxx" >/dev/null || cxx=clang++

# The core sources the targets need: names, errors, logging, streams, text forms, the data tree
# and containers.
core_sources=(
  src/core/Bitfield.cpp src/core/CString.cpp src/core/Container.cpp src/core/DataStream.cpp src/core/DataTree.cpp
  src/core/Exception.cpp src/core/Hash.cpp src/core/HashId.cpp src/core/JSONDataTree.cpp
  src/core/JSONText.cpp src/core/Log.cpp src/core/NamePath.cpp src/core/TextForms.cpp
)
flags=(-std=c++20 -g -O1 -Isrc -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all)

mkdir -p "$build/obj" "$build/artifacts"
objects=()
for source in "${core_sources[@]}"; do
  object="$build/obj/$(basename "${source%.cpp}").o"
  "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link -c "$source" -o "$object"
  objects+=("$object")
done

run() {
  local name=$1 source=$2
  shift 2
  "$cxx" "${flags[@]}" -fsanitize=fuzzer "$source" "${objects[@]}" -lcjson -lpthread -o "$build/$name"
  # Work on a copy of the seeds so that the runs never write into the source tree.
  rm -rf "$build/corpus/$name"
  mkdir -p "$build/corpus/$name"
  cp fuzz/corpus/"$name"/* "$build/corpus/$name/"
  echo "== fuzzing $name for ${seconds}s"
  "$build/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$name-" "$@" "$build/corpus/$name"
}

run json_reader fuzz/JSONReaderFuzz.cpp -dict=fuzz/json.dict -max_len=4096
run text_forms fuzz/TextFormsFuzz.cpp -max_len=512
run Container fuzz/ContainerFuzz.cpp -dict=fuzz/json.dict -max_len=4096
echo "== no findings"
