#!/usr/bin/env bash
# Installs the Debian packages Vell needs. Safe to run again: when everything is already
# installed it does nothing.
#   bash tools/install-deps.sh          everything: building and playing, and the tests, benchmarks
#                                       and fixture tools (what tools/test.sh needs)
#   bash tools/install-deps.sh --play   only what building and playing the game needs
#   bash tools/install-deps.sh --run    only what an installed player or a game's bundle needs to run
set -euo pipefail

# Running an installed player or a bundle: the libraries glimmerfen and its music module link,
# and Mesa's drivers, which the window and headless runs draw with.
run_packages=(
  libluajit-5.1-2 libbullet3.24 libopenal1 libvorbisfile3 libcjson1 libpng16-16 libopenjp2-7 libfreetype6
  libopenctm1 liblzma5 libstb0 libsdl2-2.0-0 libgl1 libegl1 libgl1-mesa-dri libegl-mesa0
  libavformat59 libavcodec59 libswresample4 libavutil57
)

# Building the engine and the game, and playing it (windowed or headless).
play_packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config
  # engine libraries
  zlib1g-dev libpng-dev libopenjp2-7-dev libfreetype-dev libcjson-dev libutfcpp-dev libboost-dev
  libopenctm-dev liblzma-dev libluajit-5.1-dev libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0
  libbullet-dev libopenal-dev libvorbis-dev libavformat-dev libavcodec-dev libswresample-dev
  # the Linux shell: window, input and the launcher's interface
  libsdl2-dev libimgui-dev
  # compiles the game's scripts at build time
  luajit
)

# The tests, benchmarks and the tools that make their fixtures and the game's assets.
test_packages=(
  python3 git
  libgtest-dev libgmock-dev libbenchmark-dev libglm-dev libclang-rt-14-dev clang
  tzdata  # named time zones for the local-clock tests
  locales  # the de_DE.UTF-8 locale of the tests that set a decimal comma in the process
  # a real window in tests: X server, its authority file for xvfb-run (xvfb only recommends it),
  # and input injection
  xvfb xauth xdotool
  # fixture tools
  jq imagemagick python3-pil libopenjp2-tools openctm-tools fonts-dejavu-core fonts-terminus-otb
  sox vorbis-tools ffmpeg
)

case "${1:-}" in
  "") packages=("${play_packages[@]}" "${test_packages[@]}") ;;
  --play) packages=("${play_packages[@]}") ;;
  --run) packages=("${run_packages[@]}") ;;
  *) echo "usage: bash tools/install-deps.sh [--play | --run]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -ne 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ -z "${1:-}" ] && ! locale -a 2>/dev/null | grep -qx 'de_DE.utf8'; then
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
