#!/usr/bin/env bash
# Makes the sample game's shell images with ImageMagick; the outputs are committed under game/.
#   SplashImage.png      the splash picture, 860x640
#   Cursor.png           the mouse cursor, 32x32, hot spot (11, 10) at the arrow's tip
#   Cursor-HiDPI.png     the same cursor at 64x64 for two pixels per point
# Run from the repository root: tools/make_game_images.sh
set -euo pipefail
out=game
mkdir -p "$out"

convert -size 860x640 gradient:'#1d3b2a-#0b1410' \
  -fill '#e8d27a' -draw 'circle 430,300 430,230' \
  -fill '#0b1410' -draw 'circle 455,285 455,225' \
  -font DejaVu-Sans-Bold -pointsize 64 -fill '#f2ead0' -gravity south -annotate +0+120 'Glimmerfen' \
  -strip "$out/SplashImage.png"

cursor() {  # size scale output
  local s=$2
  convert -size "$1x$1" xc:none -stroke black -strokewidth "$s" -fill white \
    -draw "polygon $((11*s)),$((10*s)) $((11*s)),$((28*s)) $((16*s)),$((23*s)) $((20*s)),$((31*s)) $((23*s)),$((30*s)) $((19*s)),$((22*s)) $((26*s)),$((22*s))" \
    -strip "PNG32:$3"
}
cursor 32 1 "$out/Cursor.png"
cursor 64 2 "$out/Cursor-HiDPI.png"
