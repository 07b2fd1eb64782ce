#!/usr/bin/env bash
# Installs a build of the player into a fresh prefix, and bundles the README's walk-through game
# (examples/crate-yard) as the README says, then runs each from another folder, headless, with
# OpenAL Soft writing what it plays into a file. Each must end well without an error or warning,
# draw its picture and be heard: the demo's start screen plays only its music, through the
# installed module; the crate yard rings its chime. Each prefix holds the files it should and no
# other, and no installed program or module names the build folder.
# Then two games, the crate yard and a copy named otherwise, are bundled into one prefix and played
# from another folder by one user (one home, no folder overrides): each is its own program with its
# own launcher title (under xvfb-run, when it is there) and its own documents folder, made only when
# it saves; neither touches the other's save. Nothing is left behind (the work is done in a
# temporary folder).
#   bash tools/check-install.sh BUILD_DIR     an optimised build folder holding glimmerfen
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 1 ] || { echo "usage: bash tools/check-install.sh BUILD_DIR" >&2; exit 2; }
build=$(realpath "$1")
source=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The files of a folder, relative to it, sorted.
files_of() {
  (cd "$1" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort)
}

# The prefix holds exactly the expected files (one a line on the standard input), and its programs
# and modules name no build folder of the tree.
check_files() {
  local prefix=$1 expected unexpected missing file
  expected=$(LC_ALL=C sort)
  unexpected=$(LC_ALL=C comm -13 <(echo "$expected") <(files_of "$prefix"))
  missing=$(LC_ALL=C comm -23 <(echo "$expected") <(files_of "$prefix"))
  if [ -n "$unexpected" ] || [ -n "$missing" ]; then
    [ -z "$unexpected" ] || printf '== %s holds files it should not:\n%s\n' "$prefix" "$unexpected"
    [ -z "$missing" ] || printf '== %s lacks:\n%s\n' "$prefix" "$missing"
    return 1
  fi
  for file in $(cd "$prefix" && find bin lib -type f); do
    if strings "$prefix/$file" | grep -F -e "$build" -e "$source/build"; then
      echo "== $prefix/$file names a build folder"
      return 1
    fi
  done
}

# The installed files of a game bundled as program with the data folder data.
game_files() {
  local program=$1 data=$2
  printf 'bin/%s\nlib/%s/vell_music_ffmpeg.so\n' "$program" "$program"
  files_of "$data" | sed "s|^|share/$program/game/|"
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

# Runs a player headless from a folder of its own as the one user of the two-games check: the home
# is $work/user, with no XDG variables and no documents override, so each game keeps its files
# where the player puts them. Mesa finds its shader cache from the password file's home, not
# $HOME, when XDG_CACHE_HOME is unset: it is pointed into the user's home here.
play_as_user() {
  local name=$1 player=$2
  shift 2
  local run=$work/runs/$name
  mkdir -p "$run/elsewhere" "$work/user"
  if ! (cd "$run/elsewhere" && env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CONFIG_HOME -u XDG_DATA_HOME \
      -u XDG_CACHE_HOME -u XDG_STATE_HOME -u VELL_DOCUMENTS_DIR LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS=null \
      MESA_SHADER_CACHE_DIR="$work/user/.cache/mesa_shader_cache" HOME="$work/user" "$player" --headless --screenshot "$run/last.png" "$@") >"$run/log.txt" 2>&1 ||
     grep -E '^(error|warning) ' "$run/log.txt"; then
    cat "$run/log.txt"
    echo "== $name: the player failed or reported a fault"
    return 1
  fi
}

# The launcher of a windowed player, as the same user, in a virtual display: its window is found by
# its title, then a stop signal ends the run before the game starts (status 0).
launcher_title() {
  local name=$1 player=$2 title=$3
  local run=$work/runs/$name
  mkdir -p "$run/elsewhere"
  (cd "$run/elsewhere" && env -u WAYLAND_DISPLAY -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u VELL_DOCUMENTS_DIR \
     LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS=null MESA_SHADER_CACHE_DIR="$work/user/.cache/mesa_shader_cache" \
     HOME="$work/user" xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
       "$1" >"$2/log.txt" 2>&1 &
       player=$!
       # Found, or the program ended first: a hang guard only, never a time the test counts on.
       found=1
       if timeout 600 bash -c "until xdotool search --name \"^$3\$\" >/dev/null 2>&1; do
                                 kill -0 $player 2>/dev/null || exit 1; sleep 0.2; done"; then found=0; fi
       kill -TERM $player 2>/dev/null || true
       wait $player || true
       exit $found' _ "$player" "$run" "$title") ||
    { cat "$run/log.txt"; echo "== $name: no window titled \"$title\""; return 1; }
  echo "== $name: its launcher is \"$title\""
}

# The player and its demo, installed as a package would install them, with the asset tools.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
{ printf 'bin/glimmerfen\nbin/vell-write-mesh\nlib/glimmerfen/vell_music_ffmpeg.so\n'
  files_of "$build/game" | sed 's|^|share/glimmerfen/game/|'; } | check_files "$work/prefix"
"$work/prefix/bin/vell-write-mesh" --help | grep -q '^usage: vell-write-mesh' ||
  { echo "== vell-write-mesh --help says no usage"; exit 1; }
play installed "$work/prefix/bin/glimmerfen" --frames 120
# The meshes of the asset tools' page, written as the page says.
python3 - docs/asset-tools.md "$work/doc-meshes" <<'BLOCKS'
import os, re, sys
text, out = open(sys.argv[1]).read(), sys.argv[2]
os.makedirs(out)
for number, block in enumerate(re.findall(r"```text\n(.*?)```", text, re.S)):
    open(os.path.join(out, "%d.txt" % number), "w").write(block)
BLOCKS
for mesh in "$work"/doc-meshes/*.txt; do
  "$work/prefix/bin/vell-write-mesh" "$mesh" "${mesh%.txt}.ctm" || { echo "== docs/asset-tools.md: $mesh is refused"; exit 1; }
done
[ "$(ls "$work"/doc-meshes/*.ctm | wc -l)" -eq 2 ] || { echo "== docs/asset-tools.md: not its two meshes"; exit 1; }

# A skinned quad written by the installed mesh writer, in a game bundled with the player: its foot
# is held by bone "root", its head by bone "tip". Drawn once with the tip where the mesh has it and
# once with the tip 1 m to the right, its foot stays and its head follows the bone.
skinned_game() {
  local game=$1 tip=$2
  cp -r examples/crate-yard "$game"
  sed -i 's|"game-name":\t"Crate Yard",|"game-name":\t"Bone Quad",|; /"game-folder"/d' "$game/game-config.json"
  "$work/prefix/bin/vell-write-mesh" - "$game/meshes/quad.ctm" <<'MESH'
channels position normal uv1 bone-weight bone-index
vertices 4
-0.5 0 0   0 -1 0   0 0   1 0 0 0   0 0 0 0
 0.5 0 0   0 -1 0   1 0   1 0 0 0   0 0 0 0
 0.5 0 2   0 -1 0   1 1   1 0 0 0   1 0 0 0
-0.5 0 2   0 -1 0   0 1   1 0 0 0   1 0 0 0
triangles 2
0 1 2
0 2 3
MESH
  cat >"$game/GLShaders/Skinned.vert" <<'SHADER'
attribute vec4 aV;
attribute vec4 aSC;
uniform mat4 u_mvpMatrix;
uniform vec4 u_boneMatrices[96];
vec3 bone(float index, vec4 p) {
    int row = int(index + 0.5) * 3;
    return vec3(dot(u_boneMatrices[row], p), dot(u_boneMatrices[row + 1], p), dot(u_boneMatrices[row + 2], p));
}
void main(void) {
    vec4 p = vec4(aV.xyz, 1.0);
    float i2 = floor(aSC.w / 1024.0);
    float i1 = floor((aSC.w - i2 * 1024.0) / 32.0);
    float i0 = aSC.w - i2 * 1024.0 - i1 * 32.0;
    gl_Position = u_mvpMatrix * vec4(aSC.x * bone(i0, p) + aSC.y * bone(i1, p) + aSC.z * bone(i2, p), 1.0);
}
SHADER
  printf 'uniform vec4 u_color;\nvoid main(void) {\n    gl_FragColor = u_color;\n}\n' >"$game/GLShaders/Flat.frag"
  printf '{"draw-style": {"vertex-shader": "Skinned", "fragment-shader": "Flat"}}\n' >"$game/draw-styles/skinned.json"
  python3 - "$game/templates/start.json" "$tip" <<'SCENE'
import sys
path, tip = sys.argv[1], sys.argv[2]
text = open(path).read()
chime = '"component":\t{"type": "sound", "assets": "chime"}\n\t\t}'
assert chime in text
quad = chime + """,
\t\t"entity":\t{
\t\t\t"id":\t"quad",
\t\t\t"component":\t{"type": "spatial", "position": "-3.5,-1,0.2"},
\t\t\t"entity":\t{
\t\t\t\t"id":\t"body",
\t\t\t\t"component":\t{"type": "spatial"},
\t\t\t\t"component":\t{"type": "material", "draw-style": "skinned", "color": "1,0,1,1", "culling": false},
\t\t\t\t"component":\t{"type": "mesh-asset", "asset": "quad"},
\t\t\t\t"component":\t{"type": "skinned-mesh", "layers": "world", "skeleton-root": "skeleton",
\t\t\t\t\t"bones-list": "root;tip", "bounds-min": "-1.5,-0.5,0", "bounds-max": "1.5,0.5,2.5"}
\t\t\t},
\t\t\t"entity":\t{
\t\t\t\t"id":\t"skeleton",
\t\t\t\t"component":\t{"type": "spatial"},
\t\t\t\t"entity":\t{
\t\t\t\t\t"id":\t"root",
\t\t\t\t\t"component":\t{"type": "spatial"},
\t\t\t\t\t"component":\t{"type": "bone-spatial", "bone-id": "root"},
\t\t\t\t\t"entity":\t{
\t\t\t\t\t\t"id":\t"tip",
\t\t\t\t\t\t"component":\t{"type": "spatial", "position": "%s"},
\t\t\t\t\t\t"component":\t{"type": "bone-spatial", "bone-id": "tip", "bone-offset-position": "0,0,-2"}
\t\t\t\t\t}
\t\t\t\t}
\t\t\t}
\t\t}""" % tip
open(path, "w").write(text.replace(chime, quad))
SCENE
  (cd "$game" && cmake -S . -B "$game-build" -G Ninja -DVELL_DIR="$source" -DVELL_PLAYER_DIR="$build" >/dev/null &&
    cmake --build "$game-build" >/dev/null && cmake --install "$game-build" --prefix "$game-bundle" >/dev/null)
}
# The box around the picture's magenta pixels, as WxH+X+Y, within the given crop when there is one.
magenta_box() {
  convert "$1" ${2:+-crop "$2" +repage} -fill black +opaque '#FF00FF' -format '%@' info:
}
skinned_game "$work/quad-bind" "0,0,2"
skinned_game "$work/quad-bent" "1,0,2"
play_as_user quad-bind "$work/quad-bind-bundle/bin/bone-quad" --frames 10
play_as_user quad-bent "$work/quad-bent-bundle/bin/bone-quad" --frames 10
# The whole quad's box in the picture drawn at the bind pose, then its foot (bottom rows) and head
# (top rows) in each picture, as x and width.
IFS='x+' read -r quad_w quad_h quad_x quad_y <<<"$(magenta_box "$work/runs/quad-bind/last.png")"
if [ "$quad_w" -lt 20 ] || [ "$quad_h" -lt 20 ]; then echo "== the skinned quad is not drawn"; exit 1; fi
part() {
  local picture=$1 row=$2
  IFS='x+' read -r w _ x _ <<<"$(magenta_box "$picture" "${quad_w}0x3+0+$row")"
  echo "$x $w"
}
foot=$((quad_y + quad_h - 4))
head=$((quad_y + 1))
read -r bind_foot_x bind_foot_w <<<"$(part "$work/runs/quad-bind/last.png" $foot)"
read -r bent_foot_x bent_foot_w <<<"$(part "$work/runs/quad-bent/last.png" $foot)"
read -r bind_head_x _ <<<"$(part "$work/runs/quad-bind/last.png" $head)"
read -r bent_head_x _ <<<"$(part "$work/runs/quad-bent/last.png" $head)"
echo "== the skinned quad: foot at $bind_foot_x (${bind_foot_w} wide), bent $bent_foot_x (${bent_foot_w} wide);" \
  "head at $bind_head_x, bent $bent_head_x"
if [ $((bent_foot_x - bind_foot_x)) -gt 3 ] || [ $((bind_foot_x - bent_foot_x)) -gt 3 ] ||
   [ $((bent_foot_w - bind_foot_w)) -gt 3 ] || [ $((bind_foot_w - bent_foot_w)) -gt 3 ] ||
   [ "$bent_head_x" -lt $((bind_head_x + 20)) ]; then
  echo "== the skinned quad is not drawn at its bones"
  exit 1
fi
echo "== the installed mesh writer's skinned quad is drawn at its bones by the installed player"

# The walk-through's game built outside the tree and bundled with the player, as the README's step
# 9 says: from a fresh build folder, naming Vell's source and build folders.
cp -r examples/crate-yard "$work/crate-yard"
printf '100 keydown Space\n101 keyup Space\n' >"$work/space.input"
(cd "$work/crate-yard" &&
  cmake -S . -B ../crate-yard-build -G Ninja -DVELL_DIR="$source" -DVELL_PLAYER_DIR="$build" >/dev/null &&
  cmake --build ../crate-yard-build >/dev/null &&
  cmake --install ../crate-yard-build --prefix ../crate-yard-bundle >/dev/null)
game_files crate-yard "$work/crate-yard-build/crate-yard" | check_files "$work/crate-yard-bundle"
play bundled "$work/crate-yard-bundle/bin/crate-yard" --frames 170 --input "$work/space.input"

# A second game, the crate yard named otherwise, and both bundled into one prefix.
cp -r examples/crate-yard "$work/lantern-yard"
sed -i 's|"game-name":\t"Crate Yard",|"game-name":\t"Lantern Yard", "game-web-site": "https://lantern.example/",|; /"game-folder"/d' \
  "$work/lantern-yard/game-config.json"
(cd "$work/lantern-yard" &&
  cmake -S . -B ../lantern-yard-build -G Ninja -DVELL_DIR="$source" -DVELL_PLAYER_DIR="$build" >/dev/null &&
  cmake --build ../lantern-yard-build >/dev/null)
cmake --install "$work/crate-yard-build" --prefix "$work/games" >/dev/null
cmake --install "$work/lantern-yard-build" --prefix "$work/games" >/dev/null
{ game_files crate-yard "$work/crate-yard-build/crate-yard"
  game_files lantern-yard "$work/lantern-yard-build/crate-yard"; } | check_files "$work/games"

# Played by one user: a run that saves nothing makes no documents folder; each save goes to its own
# game's folder and leaves the other's as it was.
documents=$work/user/.local/share
play_as_user crate-looks "$work/games/bin/crate-yard" --frames 30
[ ! -e "$documents/crate-yard" ] || { echo "== the crate yard made its documents folder without saving"; exit 1; }
play_as_user crate-saves "$work/games/bin/crate-yard" --frames 170 --input "$work/space.input"
crate_save=$(files_of "$documents/crate-yard")
[ -n "$crate_save" ] || { echo "== the crate yard's save is not in $documents/crate-yard"; exit 1; }
crate_sum=$(cd "$documents/crate-yard" && md5sum $crate_save)
play_as_user lantern-saves "$work/games/bin/lantern-yard" --frames 170 --input "$work/space.input"
[ -n "$(files_of "$documents/Lantern-Yard")" ] || { echo "== the lantern yard's save is not in $documents/Lantern-Yard"; exit 1; }
[ "$(cd "$documents/crate-yard" && md5sum $crate_save)" = "$crate_sum" ] ||
  { echo "== the lantern yard changed the crate yard's save"; exit 1; }
for folder in "$documents/Glimmerfen" "$work/user/.config/Glimmerfen"; do
  [ ! -e "$folder" ] || { echo "== a named game used $folder"; exit 1; }
done
echo "== two games in one prefix: each saved in its own folder"
if command -v xvfb-run >/dev/null && command -v xdotool >/dev/null; then
  launcher_title crate-window "$work/games/bin/crate-yard" "Crate Yard Launcher"
  launcher_title lantern-window "$work/games/bin/lantern-yard" "Lantern Yard Launcher"
fi
