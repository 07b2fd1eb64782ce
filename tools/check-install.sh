#!/usr/bin/env bash
# Installs a build of the player into a fresh prefix, and bundles the README's walk-through game
# (examples/crate-yard) as the README says, then runs each from another folder, headless, with
# OpenAL Soft writing what it plays into a file. Each must end well without an error or warning,
# draw its picture and be heard: the demo's start screen plays only its music, through the
# installed module; the crate yard rings its chime. No installed program or module may name the
# build folder, and nothing is left behind (the work is done in a temporary folder).
#   bash tools/check-install.sh BUILD_DIR     an optimised build folder holding glimmerfen
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 1 ] || { echo "usage: bash tools/check-install.sh BUILD_DIR" >&2; exit 2; }
build=$(realpath "$1")
source=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The installed files, which must not name any build folder of the tree.
check_files() {
  local prefix=$1 file
  for file in bin/glimmerfen lib/glimmerfen/vell_music_ffmpeg.so share/glimmerfen/game/game-config.json; do
    [ -f "$prefix/$file" ] || { echo "== $prefix lacks $file"; return 1; }
  done
  for file in bin/glimmerfen lib/glimmerfen/vell_music_ffmpeg.so; do
    if strings "$prefix/$file" | grep -F -e "$build" -e "$source/build"; then
      echo "== $prefix/$file names a build folder"
      return 1
    fi
  done
}

# Runs a player from a folder of its own, as a user whose home is a fresh folder, with the
# arguments; fails unless it ends with status 0, says no error or warning, writes its picture and
# plays something louder than silence.
play() {
  local name=$1 player=$2
  shift 2
  local run=$work/runs/$name
  mkdir -p "$run/elsewhere" "$run/documents"
  printf '[general]\ndrivers = wave\n[wave]\nfile = %s\n' "$run/sound.wav" >"$run/alsoft.conf"
  if ! (cd "$run/elsewhere" && env -u DISPLAY -u WAYLAND_DISPLAY LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS=wave \
      ALSOFT_CONF="$run/alsoft.conf" HOME="$run/home" VELL_DOCUMENTS_DIR="$run/documents" \
      XDG_CONFIG_HOME="$run/config" XDG_DATA_HOME="$run/data" XDG_CACHE_HOME="$run/cache" "$player" --headless --screenshot "$run/last.png" "$@") >"$run/log.txt" 2>&1; then
    cat "$run/log.txt"
    echo "== $name: the player failed"
    return 1
  fi
  if grep -E '^(error|warning) ' "$run/log.txt"; then
    echo "== $name: the player reported a fault"
    return 1
  fi
  [ -s "$run/last.png" ] || { echo "== $name: no picture"; return 1; }
  local peak
  peak=$(sox "$run/sound.wav" -n stat 2>&1 | awk -F: '/^(Maximum|Minimum) amplitude/ { v = $2 < 0 ? -$2 : $2; if (v > p) p = v } END { print p + 0 }')
  if ! awk -v p="$peak" 'BEGIN { exit !(p > 0.001) }'; then
    echo "== $name: silent (peak amplitude $peak)"
    return 1
  fi
  echo "== $name: played from another folder, heard (peak amplitude $peak)"
}

# The player and its demo, installed as a package would install them.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
check_files "$work/prefix"
play installed "$work/prefix/bin/glimmerfen" --frames 120

# The walk-through's game built outside the tree and bundled with the player.
cp -r examples/crate-yard "$work/crate-yard"
printf '100 keydown Space\n101 keyup Space\n' >"$work/space.input"
(cd "$work/crate-yard" &&
  cmake -S . -B ../crate-yard-build -G Ninja -DVELL_DIR="$source" -DVELL_PLAYER_DIR="$build" >/dev/null &&
  cmake --build ../crate-yard-build >/dev/null &&
  cmake --install ../crate-yard-build --prefix ../crate-yard-bundle >/dev/null)
check_files "$work/crate-yard-bundle"
play bundled "$work/crate-yard-bundle/bin/glimmerfen" --frames 170 --input "$work/space.input"
